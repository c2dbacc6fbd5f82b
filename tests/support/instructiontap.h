#pragma once

#include "core/lines.h"

#include <QStringList>

#include <memory>

// Lines between the program and a simulated chip that note each
// instruction as the chip frames it ("4C 00 80 00"): the MOSI levels at the
// rising SCK edges while RESET is held low, framed anew at each RESET edge.
class InstructionTap : public Lines {
public:
    explicit InstructionTap(std::unique_ptr<Lines> chip) : chip_(std::move(chip)) {}
    void setDtr(bool on) override
    {
        mosi_ = on;
        chip_->setDtr(on);
    }
    void setRts(bool on) override
    {
        if (on && !sck_ && resetLow_)
            clockIn();
        sck_ = on;
        chip_->setRts(on);
    }
    void setBreak(bool on) override
    {
        if (on != resetLow_)
            bits_ = 0;
        resetLow_ = on;
        chip_->setBreak(on);
    }
    bool cts() override { return chip_->cts(); }

    QStringList instructions;

private:
    void clockIn()
    {
        bytes_ = (bytes_ << 1) | (mosi_ ? 1u : 0u);
        if (++bits_ < 32)
            return;
        bits_ = 0;
        QStringList text;
        for (int shift = 24; shift >= 0; shift -= 8)
            text << QStringLiteral("%1").arg((bytes_ >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        instructions << text.join(u' ');
    }

    std::unique_ptr<Lines> chip_;
    bool mosi_ = false;
    bool sck_ = false;
    bool resetLow_ = false;
    quint32 bytes_ = 0;
    int bits_ = 0;
};
