#pragma once

#include "core/errors.h"
#include "core/lines.h"

#include <QtGlobal>

// The serial programming instructions of the AT90S chips and the
// ATmega103, by their first bytes. Programming Enable and Chip Erase are
// told apart by byte 2; the flash instructions take the word address in
// bytes 2 and 3. On a chip that programs its flash in pages, the flash
// writes only load the page buffer (by the address bits within the page)
// and Write Program Memory Page programs it into the page its address
// names.
namespace IspInstruction {
inline constexpr quint8 ProgrammingEnable[2] = {0xAC, 0x53};
inline constexpr quint8 ChipErase[2] = {0xAC, 0x80};
inline constexpr quint8 ReadSignature = 0x30;  // byte 3 selects signature byte 0, 1 or 2
inline constexpr quint8 ReadFlashLow = 0x20;
inline constexpr quint8 ReadFlashHigh = 0x28;
inline constexpr quint8 WriteFlashLow = 0x40;
inline constexpr quint8 WriteFlashHigh = 0x48;
inline constexpr quint8 WriteFlashPage = 0x4C;
inline constexpr quint8 ReadEeprom = 0xA0;  // byte address in bytes 2 and 3
inline constexpr quint8 WriteEeprom = 0xC0;
inline constexpr quint8 LoadEepromPage = 0xC1;   // byte 3 the address within the page
inline constexpr quint8 WriteEepromPage = 0xC2;  // the page's byte address in bytes 2 and 3
inline constexpr quint8 PollReady = 0xF0;        // byte 4 bit 0 set while the chip is busy
}  // namespace IspInstruction

// How a chip's serial programming is driven, as its datasheet gives it.
// The defaults are the AT90S chips' and the ATmega103's.
struct IspProtocol {
    // Programming Enable must come back with 0x53 in its third byte; without
    // it the chip is out of step: a positive SCK pulse moves it one bit, and
    // Programming Enable is sent again, up to 32 times in all.
    bool echoChecked = false;
    // The chip reports whether it is busy (Poll RDY/BSY): waits end when it
    // is ready, and last at most their time.
    bool readyPolled = false;
};

// The chip did not do what serial programming asked of it: a run ends
// there as failed on the chip's side.
class ChipSideError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

inline const QString NoAnswerText = QStringLiteral("no answer in programming mode");

// A chip whose Programming Enable never came back.
class NoAnswerInProgrammingMode : public ChipSideError {
public:
    NoAnswerInProgrammingMode() : ChipSideError(NoAnswerText) {}
};

// A polled wait that ran out: the chip still reported busy, or a byte
// written never read back as written. RESET is released before it is
// raised.
class WaitRanOut : public ChipSideError {
public:
    using ChipSideError::ChipSideError;
};

// The instructions are clocked over the adapter lines with no waits: each
// byte most significant bit first, MOSI set while SCK is low, then one SCK
// pulse per bit. Every instruction drives MOSI and SCK low first and leaves
// SCK low; each costs exactly 98 line operations. Nothing here checks what
// the chip answers.

// Sends one 4-byte instruction; MOSI stays at bit 0 of byte 4.
void AVR_SEND_BYTES(Lines &lines, quint8 byte1, quint8 byte2, quint8 byte3, quint8 byte4);

// Sends three bytes, then clocks in the fourth from MISO, sampling while
// SCK is high. MOSI stays at bit 0 of byte 3 meanwhile.
quint8 AVR_READ_BYTES(Lines &lines, quint8 byte1, quint8 byte2, quint8 byte3);

// Programming Enable once more, in programming mode, with its third byte
// read back: a chip in step with the programmer returns byte 2 (0x53)
// there, as every chip but the AT90S1200 does by its datasheet. Lines that
// do not settle between the clock edges lose that echo.
bool programmingEnableEchoes(Lines &lines);

// The frame around every chip operation: RESET low and Programming Enable,
// and at the end RESET released so that the chip runs its program again.
// Where the protocol checks the echo, a chip that never gives it raises
// NoAnswerInProgrammingMode, with RESET released.
void enterProgrammingMode(Lines &lines, const IspProtocol &protocol = {});
void leaveProgrammingMode(Lines &lines);

// Chip Erase in its own frame. RESET is released once the erase wait (the
// chip's erase time in milliseconds) has passed, or the chip reports it is
// ready, so that the flash can be written right after.
void AVR_ERASE(Lines &lines, qint32 eraseWaitMs, const IspProtocol &protocol = {});

// How long a polled wait may last for a write the datasheet gives waitMs:
// real chips outlast their datasheet's time (the peers' part data gives
// up to 55 ms for some erases the datasheets give 9 ms), and a wait that
// ends as soon as the chip is ready costs nothing for being long. So it is
// four times the datasheet's time, and never less than the longest write
// known of any chip here, the ATmega103's erase (112 ms).
qint32 polledWaitLimitMs(qint32 waitMs);

// Waits until the chip is ready for the next instruction: by polling
// RDY/BSY where the protocol has it, for at most polledWaitLimitMs(waitMs);
// else waitMs. A chip still busy after that raises WaitRanOut: "the chip
// stayed busy after " and the write ("the erase").
void waitUntilReady(Lines &lines, const IspProtocol &protocol, qint32 waitMs, const QString &write);
