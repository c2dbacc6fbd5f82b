#pragma once

#include "core/replaceable.h"

#include <QString>

// The message boxes the program shows. Tests install their own answers in
// place of the real boxes.
class Messages {
public:
    virtual ~Messages() = default;
    // The application's error box: title "Ferrowick", stop icon, one OK button.
    virtual void error(const QString &text) = 0;
    // An information box with one OK button.
    virtual void information(const QString &text) = 0;
    // A warning box titled "Ferrowick" with one OK button: something the
    // user can put right ("error opening ...").
    virtual void warning(const QString &text) = 0;
    // A warning box titled "Warning" with "&Yes" (default) and "&No";
    // Escape and the close box answer no. Returns true for yes only.
    virtual bool warningYesNo(const QString &text) = 0;
    // A question box titled "Ferrowick" with "&Yes" and "&No" (default);
    // Escape and the close box answer no. Returns true for yes only.
    virtual bool questionYesNo(const QString &text) = 0;
};

Messages &messages();
Replaceable<Messages *> &replaceableMessages();
