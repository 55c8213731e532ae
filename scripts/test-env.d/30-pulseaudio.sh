# A private sound server: a silent sink as the speakers, and a virtual microphone that plays
# a generated recording in a loop, so that tests can check what the capture receives
# against what was played. Sourced by scripts/test-env, which provides TEST_ENV_DIR and
# on_exit. Clients find the server through PULSE_SERVER; the recording's raw samples are
# named by PARLAVO_TEST_MICROPHONE_RAW (48 kHz, 2 channels, signed 16-bit little-endian).

pulse_dir="$TEST_ENV_DIR/pulse"
mkdir -p "$pulse_dir/runtime" "$pulse_dir/home/.config"
chmod 700 "$pulse_dir/runtime"
pulse_socket="$pulse_dir/runtime/native"

# Three seconds: a tone on the left, noise on the right. The noise makes every stretch of
# the loop different, so a received stretch can be found in it.
sox -q -n -r 48000 -c 2 -b 16 -e signed-integer "$pulse_dir/microphone.wav" synth 3 sine 300 whitenoise vol 0.3
sox -q "$pulse_dir/microphone.wav" -t raw "$pulse_dir/microphone.raw"

# The daemon refuses nothing as root with --system=false; it only warns. Its state and
# cookie stay in this directory, never in a real home.
pulse_env=(
  HOME="$pulse_dir/home"
  XDG_CONFIG_HOME="$pulse_dir/home/.config"
  XDG_RUNTIME_DIR="$pulse_dir/runtime"
)
env "${pulse_env[@]}" pulseaudio --system=false --daemonize=no -n --use-pid-file=false \
  --exit-idle-time=-1 --disallow-exit --log-target=file:"$pulse_dir/pulseaudio.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse_socket" \
  -L "module-null-sink sink_name=parlavo_speakers" \
  -L "module-null-sink sink_name=parlavo_microphone_feed format=s16le rate=48000 channels=2" \
  -L "module-remap-source source_name=parlavo_microphone master=parlavo_microphone_feed.monitor source_properties='device.description=\"Parlavo test microphone\"'" \
  >/dev/null 2>&1 &
pulse_pid=$!
on_exit "kill $pulse_pid; wait $pulse_pid 2>/dev/null"

export PULSE_SERVER="unix:$pulse_socket"
# Clients must not write a cookie into the real home or start a server of their own.
export PULSE_COOKIE="$pulse_dir/cookie"
printf 'autospawn = no\n' >"$pulse_dir/client.conf"
export PULSE_CLIENTCONFIG="$pulse_dir/client.conf"

pulse_ready=no
for _ in $(seq 100); do
  if pactl info >/dev/null 2>&1; then
    pulse_ready=yes
    break
  fi
  sleep 0.1
done
if [ "$pulse_ready" != yes ]; then
  echo "test-env: the private PulseAudio server did not start:" >&2
  cat "$pulse_dir/pulseaudio.log" >&2 || true
  exit 1
fi
pactl set-default-sink parlavo_speakers
pactl set-default-source parlavo_microphone

# The feed plays in real time because the sink clocks it. Its own session, so that the
# cleanup ends the loop and the player together. The player keeps two seconds queued in
# the server: on a busy machine it may not run for a while, and a queue that ran dry would
# play silence into the microphone, which tests comparing what they record against the
# recording would see as lost audio.
setsid bash -c 'while cat "$1"; do :; done | pacat --raw --format=s16le --rate=48000 --channels=2 \
  --latency-msec=2000 --device=parlavo_microphone_feed --client-name="Parlavo test microphone feed"' _ "$pulse_dir/microphone.raw" \
  >/dev/null 2>&1 &
pulse_feed_pid=$!
on_exit "kill -- -$pulse_feed_pid 2>/dev/null"
export PARLAVO_TEST_MICROPHONE_RAW="$pulse_dir/microphone.raw"
