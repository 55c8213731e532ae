# A private session bus, so that no test reaches the desktop's own bus or its services.
# Sourced by scripts/test-env, which provides TEST_ENV_DIR and on_exit.

# Services the bus might start on demand get a home of their own, never the user's.
test_env_home="$TEST_ENV_DIR/home"
mkdir -p "$test_env_home/.local/share" "$test_env_home/.config" "$TEST_ENV_DIR/runtime"
chmod 700 "$TEST_ENV_DIR/runtime"
test_env_private_dirs=(
  HOME="$test_env_home"
  XDG_DATA_HOME="$test_env_home/.local/share"
  XDG_CONFIG_HOME="$test_env_home/.config"
  XDG_RUNTIME_DIR="$TEST_ENV_DIR/runtime"
)

dbus_pid_file="$TEST_ENV_DIR/dbus.pid"
env "${test_env_private_dirs[@]}" dbus-daemon --session --fork --nosyslog \
  --address="unix:path=$TEST_ENV_DIR/session-bus" --print-pid=3 3>"$dbus_pid_file"
on_exit "kill $(cat "$dbus_pid_file")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$TEST_ENV_DIR/session-bus"
