#!/usr/bin/env bash
# The main job, end to end: builds the program, the simulated programmer and the sample
# project F407Blink, prepares a throwaway home whose Documents/Tarnwick/ holds the program's
# copy, the simulated programmer and the size tool, and starts the copy with the sample's
# four build arguments from its build-configuration folder, as STM32CubeIDE does. The upload
# plays out, a screenshot is taken before the window fades, and the program closes itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target Tarnwick STM32_Programmer_CLI firmware_f407blink

demo=$(mktemp -d /tmp/tarnwick-demo.XXXXXX)
install_dir="$demo/home/Documents/Tarnwick"
mkdir -p "$install_dir/tools/bin"
cp "$build/app/Tarnwick" "$install_dir/"
# Demo set-up: the simulated programmer stands in for STM32_Programmer_CLI (its banner says so).
cp "$build/stm32sim/STM32_Programmer_CLI" "$install_dir/tools/bin/"
cp "$(command -v arm-none-eabi-size)" "$install_dir/tools/bin/"
sample="$build/sample/F407Blink"
shot="$demo/tarnwick-upload.png"
journal="$install_dir/tools/bin/STM32_Programmer_CLI.journal"

cat > "$demo/session.sh" <<SESSION
#!/usr/bin/env bash
set -u
cd "$sample/Release"
# -qwindowgeometry (Qt's own option, not seen by the program) makes the window tall enough for
# the whole log of the upload in the screenshot.
HOME="$demo/home" "$install_dir/Tarnwick" "$sample/Release/F407Blink" "$sample" F407Blink Release \
  -qwindowgeometry 720x960+0+0 &
pid=\$!
# The upload is the second run of the programmer; the window fades 3 s after it ends.
for _ in \$(seq 1 300); do
  [ -f "$journal" ] && [ "\$(wc -l < "$journal")" -ge 2 ] && break
  sleep 0.1
done
sleep 2
import -window root "$shot"
for _ in \$(seq 1 150); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
if kill -0 \$pid 2>/dev/null; then echo "Tarnwick did not close itself" >&2; kill \$pid; exit 1; fi
wait \$pid
SESSION
chmod +x "$demo/session.sh"

export XDG_RUNTIME_DIR="$demo/runtime"; mkdir -p -m 700 "$XDG_RUNTIME_DIR"
if [ -n "${DISPLAY:-}" ]; then
  "$demo/session.sh"
else
  xvfb-run -a -s "-screen 0 1024x1000x24" "$demo/session.sh"
fi
echo "Programmer runs (working folder, then arguments):"
sed 's/\t/ | /g' "$journal"
echo "Screenshot: $shot"
