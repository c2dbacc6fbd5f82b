#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window goes that is to stand at `position` (its frame's top-left
// corner) with a frame of `frameSize`: right there when the strip of
// `stripHeight` pixels at the top of its frame (title bar and menu bar) lies
// on the screens' available areas; otherwise moved the shortest way that
// puts its whole frame on the screen nearest to it, or, where the frame is
// larger than that screen, its top-left corner. No screens: left as it is.
QPoint placedOnScreens(QPoint position, const QSize &frameSize, int stripHeight, const QList<QRect> &screens);

// The size a window is given for a `stored` size when it is to stand at
// `position` (its frame's top-left corner), its frame adding `frameExtra`
// around it: no larger than the available area of the screen nearest to
// it, and never smaller than `minimum`, even on a smaller screen. No
// screens: the stored size, at least the minimum.
QSize fittedToScreen(const QSize &stored, const QSize &minimum, const QSize &frameExtra, QPoint position,
                     const QList<QRect> &screens);
