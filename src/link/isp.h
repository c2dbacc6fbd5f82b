#pragma once

#include <QtGlobal>

// The serial programming instructions, clocked over the adapter lines with
// no waits: each byte most significant bit first, MOSI set while SCK is
// low, then one SCK pulse per bit. Every instruction drives MOSI and SCK
// low first and leaves SCK low; each costs exactly 98 line operations.
// Nothing here checks what the chip answers.

// Sends one 4-byte instruction; MOSI stays at bit 0 of byte 4.
void AVR_SEND_BYTES(quint8 byte1, quint8 byte2, quint8 byte3, quint8 byte4);

// Sends three bytes, then clocks in the fourth from MISO, sampling while
// SCK is high. MOSI stays at bit 0 of byte 3 meanwhile.
quint8 AVR_READ_BYTES(quint8 byte1, quint8 byte2, quint8 byte3);

// The frame around every chip operation: RESET low and Programming Enable
// (its echo is not checked), and at the end RESET released so that the
// chip runs its program again.
void enterProgrammingMode();
void leaveProgrammingMode();

// Chip Erase in its own frame; RESET is released right after it.
void AVR_ERASE();
