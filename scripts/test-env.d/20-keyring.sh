# A keyring daemon on the private session bus, unlocked with a known password, keeping its
# keyrings under TEST_ENV_DIR so that the user's own keyring is never opened or changed.
# Needs 10-dbus.sh.

keyring_password_file="$TEST_ENV_DIR/keyring-password"
printf '%s' "parlavo-test" >"$keyring_password_file"
# --unlock reads the password from standard input and creates the login keyring with it.
env "${test_env_private_dirs[@]}" gnome-keyring-daemon --foreground --unlock --components=secrets \
  <"$keyring_password_file" >"$TEST_ENV_DIR/keyring.log" 2>&1 &
keyring_pid=$!
on_exit "kill $keyring_pid"

keyring_ready=false
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; then
    keyring_ready=true
    break
  fi
  sleep 0.1
done
if [ "$keyring_ready" != true ]; then
  echo "test-env: the keyring daemon did not start:" >&2
  cat "$TEST_ENV_DIR/keyring.log" >&2
  exit 1
fi
