# The accessibility bus and its registry for the private session bus of 10-dbus.sh, so that
# test programs can read and edit the text fields of a GTK program through AT-SPI. Sourced
# by scripts/test-env, which provides TEST_ENV_DIR, on_exit and test_env_private_dirs; the
# X server of 40-x11.sh is where the launcher publishes the bus as well.

# GTK loads its accessibility bridge only when nothing turns it off.
unset NO_AT_BRIDGE
export GTK_A11Y=atk

# The launcher runs the accessibility bus, names it on the session bus (org.a11y.Bus) and on
# the root window, and ends with the session bus. Its own process group, so that the cleanup
# ends the bus daemon and the registry it started along with it.
env "${test_env_private_dirs[@]}" setsid /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 \
  >"$TEST_ENV_DIR/atspi.log" 2>&1 &
atspi_launcher_pid=$!
on_exit "kill -- -$atspi_launcher_pid 2>/dev/null; wait $atspi_launcher_pid 2>/dev/null"

# Ready once the registry answers on the accessibility bus: asking it also starts it, so the
# first question a test asks does not wait for the registry to come up.
atspi_ready=false
for _ in $(seq 100); do
  atspi_address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress --timeout 2 2>/dev/null | sed -n "s/^('\(.*\)',)$/\1/p")
  if [ -n "$atspi_address" ] &&
     gdbus call --address "$atspi_address" --dest org.a11y.atspi.Registry \
       --object-path /org/a11y/atspi/accessible/root --method org.freedesktop.DBus.Properties.Get \
       org.a11y.atspi.Accessible ChildCount --timeout 2 >/dev/null 2>&1; then
    atspi_ready=true
    break
  fi
  sleep 0.1
done
if [ "$atspi_ready" != true ]; then
  echo "test-env: the accessibility bus did not start:" >&2
  cat "$TEST_ENV_DIR/atspi.log" >&2 || true
  exit 1
fi
