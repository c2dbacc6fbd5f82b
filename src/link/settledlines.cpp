#include "link/settledlines.h"

#include "core/delay.h"

namespace {

class SettledLines final : public Lines {
public:
    SettledLines(Lines &port, quint32 delayUs, std::unique_ptr<Lines> owned = nullptr)
        : owned_(std::move(owned)), port_(port), delayUs_(delayUs)
    {
        setWiring(port.wiring());
    }

    void setDtr(bool on) override
    {
        port_.setDtr(on);
        DelayMicroseconds(delayUs_);
    }
    void setRts(bool on) override
    {
        port_.setRts(on);
        DelayMicroseconds(delayUs_);
    }
    void setBreak(bool on) override
    {
        port_.setBreak(on);
        DelayMicroseconds(delayUs_);
    }
    bool cts() override { return port_.cts(); }
    void configure() override { port_.configure(); }
    QString lost() const override { return port_.lost(); }

private:
    std::unique_ptr<Lines> owned_;  // none when the port stays the caller's
    Lines &port_;
    quint32 delayUs_;
};

}  // namespace

std::unique_ptr<Lines> withSettleDelay(std::unique_ptr<Lines> port, quint32 delayUs)
{
    if (!port || delayUs == 0)
        return port;
    Lines &lines = *port;
    return std::make_unique<SettledLines>(lines, delayUs, std::move(port));
}

std::unique_ptr<Lines> settledView(Lines &port, quint32 delayUs)
{
    return std::make_unique<SettledLines>(port, delayUs);
}
