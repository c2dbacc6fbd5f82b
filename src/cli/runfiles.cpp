/*
 * Reads the files a command-line run writes or compares with, and opens the places a read goes.
 * Each PlatformError becomes a run failure through fileFailure, which throws Failure with the path
 * ahead of the error text. ReadTarget opens its file when it is built, so a place that cannot take
 * a read fails before the chip is read. write then writes and commits that file, or, for "-",
 * writes to the stream it is given.
 */
#include "cli/runfiles.h"

#include "cli/runoutput.h"
#include "core/errors.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

FlashImage readFlashImage(const QString &path, std::optional<FileFormat> format)
{
    try {
        FlashImage image = readFlashPart(path, format);
        // Any byte beyond every flash stops the run, so a file is never programmed only in part.
        if (image.beyondFlash().bytes > 0)
            fileFailure(path, QStringLiteral("holds %1, which no flash takes: nothing done")
                                  .arg(image.beyondFlash().text(FlashImage::BeyondFlashText)));
        if (!image.hasWords())
            fileFailure(path, QStringLiteral("holds no flash words"));
        return image;
    } catch (const PlatformError &error) {
        // fileFailure never returns, so no value is needed after the catch.
        fileFailure(path, error.text());
    }
}

EepromFile readEepromImage(const QString &path, std::optional<FileFormat> format)
{
    try {
        return readEepromPart(path, format);
    } catch (const PlatformError &error) {
        fileFailure(path, error.text());
    }
}

ConfigFile readConfigImage(const QString &path, std::optional<FileFormat> format, ConfigPart part)
{
    try {
        return readConfigPart(path, format, part);
    } catch (const PlatformError &error) {
        fileFailure(path, error.text());
    }
}

ReadTarget::ReadTarget(const QString &path) : path_(path)
{
    if (!toStandardOutput()) {
        try {
            file_.emplace(path_, ReplacingFile::OtherTargets::WriteDirectly);
        } catch (const PlatformError &error) {
            fileFailure(path_, error.text());
        }
    }
}

void ReadTarget::write(const QByteArray &bytes, std::FILE *out)
{
    if (!file_) {
        // A short write and a failed flush both fail, with the text for errno.
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) != size_t(bytes.size())
            || std::fflush(out) != 0)
            fileFailure(name(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    try {
        file_->write(bytes);
        file_->commit();
    } catch (const PlatformError &error) {
        fileFailure(path_, error.text());
    }
}
