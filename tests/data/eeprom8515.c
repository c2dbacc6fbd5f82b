/*
 * eeprom8515.c - small test ELF for the AT90S8515.
 *
 * Counts its starts in an EEPROM byte and shows a pattern on PORTB from a
 * table in SRAM (its initial values come from flash, the .data section).
 * The file also sets the lock bits (mode 3) and the fuse byte.
 */
#include <avr/io.h>
#include <avr/eeprom.h>
#include <avr/fuse.h>
#include <avr/lock.h>
#include <stdint.h>

uint8_t starts EEMEM = 0;
uint8_t greeting[] EEMEM = {0x12, 0x34, 0x56};

volatile uint8_t patterns[4] = {0x81, 0x42, 0x24, 0x18};

LOCKBITS = LB_MODE_3;
FUSES = {.byte = FUSE_SPIEN};

int main(void)
{
    uint8_t count = eeprom_read_byte(&starts);
    eeprom_write_byte(&starts, (uint8_t)(count + 1));
    DDRB = 0xFF;
    for (uint8_t i = 0;; i = (i + 1) & 3)
        PORTB = patterns[i] ^ count;
}
