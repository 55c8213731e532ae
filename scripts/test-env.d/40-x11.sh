# A private X server with a window manager that keeps the EWMH properties of the root window
# (the active window above all), so that desktop tests see what a real session shows them.
# Sourced by scripts/test-env, which provides TEST_ENV_DIR and on_exit; needs 10-dbus.sh for
# the private home the window manager writes its state into. Clients find the server
# through DISPLAY.

x11_dir="$TEST_ENV_DIR/x11"
mkdir -p "$x11_dir"

# -displayfd lets the server pick a free display number; it writes the number once it
# accepts clients. Only the local socket: no test reaches the server over the network.
Xvfb -displayfd 3 -screen 0 1920x1080x24 +extension RANDR -nolisten tcp -noreset \
  3>"$x11_dir/display" >"$x11_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
on_exit "kill $xvfb_pid; wait $xvfb_pid 2>/dev/null"

x11_display=""
for _ in $(seq 100); do
  x11_display=$(head -n 1 "$x11_dir/display" 2>/dev/null || true)
  if [ -n "$x11_display" ] && DISPLAY=":$x11_display" xprop -root >/dev/null 2>&1; then
    break
  fi
  x11_display=""
  sleep 0.1
done
if [ -z "$x11_display" ]; then
  echo "test-env: the X server did not start:" >&2
  cat "$x11_dir/xvfb.log" >&2 || true
  exit 1
fi
export DISPLAY=":$x11_display"

env "${test_env_private_dirs[@]}" openbox --sm-disable >"$x11_dir/openbox.log" 2>&1 &
openbox_pid=$!
on_exit "kill $openbox_pid; wait $openbox_pid 2>/dev/null"

# The window manager is ready once it has named its check window on the root window.
wm_ready=no
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id #"; then
    wm_ready=yes
    break
  fi
  sleep 0.1
done
if [ "$wm_ready" != yes ]; then
  echo "test-env: the window manager did not start:" >&2
  cat "$x11_dir/openbox.log" >&2 || true
  exit 1
fi
