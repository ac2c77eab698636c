#!/usr/bin/env bash
# The main job, end to end: builds the program, the simulated programmer and the sample
# project F407Blink, prepares a throwaway home whose Documents/Tarnwick/ holds the program's
# copy, the simulated programmer and the size tool, and starts the copy with the sample's
# four build arguments from its build-configuration folder, as STM32CubeIDE does. The upload
# plays out, a screenshot is taken before the window fades, and the program closes itself.
# Then the UART path without the vendor's tool: the window's manual UART upload sends the
# sample firmware through the open programmer and stm32flash into the emulated STM32
# bootloader, and the emulator's flash is compared with the firmware.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target Tarnwick STM32_Programmer_CLI firmware_f407blink \
  stm32_open_programmer stm32_bootloader_emu tarnwick_uart_demo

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

# The UART path: a program folder with the open programmer only (no vendor's tool).
uart_home="$demo/uart-home"
mkdir -p "$uart_home/Documents/Tarnwick/tools/bin"
cp "$build/openprog/stm32_open_programmer" "$uart_home/Documents/Tarnwick/tools/bin/"
uart_shot="$demo/tarnwick-uart-upload.png"
uart_flash="$demo/uart-flash.bin"
firmware="$sample/Release/F407Blink"
uart_demo=("$build/tests/bootemu/tarnwick_uart_demo" "$build/tests/bootemu/stm32_bootloader_emu"
  "$firmware.elf" "$uart_shot" "$uart_flash")
uart_status=0
if [ -n "${DISPLAY:-}" ]; then
  HOME="$uart_home" XDG_CONFIG_HOME="$uart_home/.config" "${uart_demo[@]}" || uart_status=$?
else
  HOME="$uart_home" XDG_CONFIG_HOME="$uart_home/.config" \
    xvfb-run -a -s "-screen 0 1024x1000x24" "${uart_demo[@]}" || uart_status=$?
fi
# The emulated flash must hold the firmware's bytes at 0x08000000 and nothing else.
size=$(stat -c %s "$firmware.bin")
if [ "$uart_status" -eq 0 ] && cmp -s -n "$size" "$firmware.bin" "$uart_flash" &&
   [ "$(tail -c +$((size + 1)) "$uart_flash" | tr -d '\377' | wc -c)" -eq 0 ]; then
  echo "UART upload: the emulator's flash holds F407Blink's $size bytes at 0x08000000, the rest erased"
else
  echo "UART upload: FAILED, the emulator's flash does not hold the firmware" >&2
  uart_status=1
fi
echo "Screenshot: $uart_shot"
exit "$uart_status"
