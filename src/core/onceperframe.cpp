#include "core/onceperframe.h"

namespace {
constexpr int FrameMilliseconds = 16;
}

OncePerFrame::OncePerFrame(std::function<void()> action, QObject *parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    timer_.setInterval(FrameMilliseconds);
    connect(&timer_, &QTimer::timeout, this, std::move(action));
}

void OncePerFrame::request()
{
    if (!timer_.isActive())
        timer_.start();
}
