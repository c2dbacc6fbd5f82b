#include "window/windowplacement.h"

#include <QRegion>

#include <algorithm>

namespace {

// Far beyond any screen, and far enough from the integer limits that a
// frame's edges can be computed out there.
constexpr int farAway = 1 << 24;

// The square of a point's distance from a rectangle; zero inside it.
qint64 squaredDistance(const QPoint &point, const QRect &rect)
{
    const auto outside = [](int value, int low, int high) -> qint64 {
        return value < low ? qint64(low) - value : value > high ? qint64(value) - high : 0;
    };
    const qint64 dx = outside(point.x(), rect.left(), rect.right());
    const qint64 dy = outside(point.y(), rect.top(), rect.bottom());
    return dx * dx + dy * dy;
}

// A stored position, however far out, brought to where a frame's edges
// can still be computed.
QPoint withinReach(const QPoint &position)
{
    return QPoint(std::clamp(position.x(), -farAway, farAway), std::clamp(position.y(), -farAway, farAway));
}

// The screen nearest to a frame: the one its centre is on, or closest to.
QRect nearestScreen(const QRect &frame, const QList<QRect> &screens)
{
    return *std::min_element(screens.begin(), screens.end(), [&](const QRect &a, const QRect &b) {
        return squaredDistance(frame.center(), a) < squaredDistance(frame.center(), b);
    });
}

}  // namespace

QPoint placedOnScreens(QPoint position, const QSize &frameSize, int stripHeight, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return position;
    position = withinReach(position);

    QRegion available;
    for (const QRect &screen : screens)
        available += screen;
    if (QRegion(QRect(position, QSize(frameSize.width(), stripHeight))).subtracted(available).isEmpty())
        return position;

    const QRect frame(position, frameSize);
    const QRect nearest = nearestScreen(frame, screens);
    // qMax after qMin: a frame wider or taller than the screen keeps its
    // left or top edge on it.
    return QPoint(qMax(nearest.left(), qMin(position.x(), nearest.right() + 1 - frame.width())),
                  qMax(nearest.top(), qMin(position.y(), nearest.bottom() + 1 - frame.height())));
}

QSize fittedToScreen(const QSize &stored, const QSize &minimum, const QSize &frameExtra, QPoint position,
                     const QList<QRect> &screens)
{
    QSize size = stored;
    if (!screens.isEmpty()) {
        const QSize frame = stored.boundedTo(QSize(farAway, farAway)) + frameExtra;
        size = size.boundedTo(nearestScreen(QRect(withinReach(position), frame), screens).size() - frameExtra);
    }
    return size.expandedTo(minimum);
}
