// Blinks one LED by writing the GPIO output data register directly (no HAL).
// LED_RCC_ENR, LED_RCC_BIT, LED_GPIO_BASE and LED_PIN come from the build.
#include <stdint.h>

#define REG(addr) (*(volatile uint32_t*)(addr))

// Some initialised data and some zeroed data, so .data and .bss both have contents.
static volatile uint32_t blink_delay = 400000u;
static volatile uint32_t blink_pattern[4] = {1u, 1u, 0u, 1u};
static volatile uint32_t blink_count;
static volatile uint32_t blink_history[16];

static void delay(uint32_t n) {
    for (volatile uint32_t i = 0; i < n; ++i) {
    }
}

int main(void) {
    REG(LED_RCC_ENR) |= (1u << LED_RCC_BIT);
    REG(LED_GPIO_BASE + 0x00u) |= (1u << (LED_PIN * 2u)); // MODER: output
    for (;;) {
        uint32_t on = blink_pattern[blink_count & 3u];
        REG(LED_GPIO_BASE + 0x18u) = on ? (1u << LED_PIN) : (1u << (LED_PIN + 16u)); // BSRR
        blink_history[blink_count & 15u] = on;
        ++blink_count;
        delay(blink_delay);
    }
}
