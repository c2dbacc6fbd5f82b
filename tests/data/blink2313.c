/*
 * blink2313.c - small test image for the AT90S2313.
 *
 * Steps through a pattern table kept in flash and shows each entry
 * on PORTB, pausing between steps with a busy-wait loop whose length
 * also comes from flash.
 */
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

static const uint8_t patterns[] PROGMEM = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80,
    0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00,
    0xAA, 0x55, 0xFF
};

static const uint16_t pauses[] PROGMEM = {
    1200, 2400, 4800, 9600
};

static void pause(uint16_t count)
{
    volatile uint16_t n = count;
    while (n != 0)
        n--;
}

int main(void)
{
    uint8_t i = 0;
    uint8_t speed = 0;

    DDRB = 0xFF;
    PORTB = 0x00;

    for (;;) {
        PORTB = pgm_read_byte(&patterns[i]);
        pause(pgm_read_word(&pauses[speed]));

        if (++i == sizeof patterns) {
            i = 0;
            speed = (speed + 1) & 3;
        }
    }
}
