// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way a firmware file or a backup of the update region becomes the image an update
// writes, a check accepts or a comparison expects. A FirmwareImageSource is the file as read
// once from the disk (an ordinary file only), with the SHA-256 of its bytes; imageFor() makes
// every check on it for one camera and returns the image, or the refusal. The window, the
// terminal program's check, flash, restore and verify, and the camera status all load through
// it; the FirmwareSession hands the source to the controller, which asks for the image once it
// trusts the camera's model code. Nothing here talks to a camera. Widget-free.

#include "firmware/firmwarefile.h"
#include "firmware/flashbackup.h"
#include "sdk/ordinaryfile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A loaded image: a buffer of the update region's size holding the file (or the backup's region)
// at its start and zeros after it. Copies share the buffer. An image without a buffer (length 0)
// means that loading failed.
struct FirmwareImage {
    std::shared_ptr<std::uint8_t[]> data;
    std::int32_t length = 0;
    std::int32_t offset = 0;   // first byte to program; set by the upload step
    QString sha256;            // of the `length` bytes, lower-case hexadecimal
};

// Why an image was refused, in English and in the language of the installed translation (the
// same for a backup's refusals, which the terminal program alone gives).
struct ImageRefusal {
    QString english;
    QString translated;
};

class FirmwareImageSource {
public:
    enum class Kind { File,
                      Backup };

    // The largest file read: far larger than any firmware file or backup.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    FirmwareImageSource() = default;
    // The firmware file at `path`, read whole (a path that begins with a colon names a file in
    // the application's resources). A file that cannot be opened or is larger than MaxFileSize is
    // refused by imageFor, at the point where an update loads its file.
    static FirmwareImageSource file(const QString& path);
    // A backup written by vozavi-cli backup, read and checked against itself; problem() says why
    // when it is not a backup this program restores.
    static FirmwareImageSource backup(const QString& path);
    // The same from bytes already read from `path`.
    static FirmwareImageSource fileBytes(const QString& path, const QByteArray& bytes);
    static FirmwareImageSource backupBytes(const QString& path, const QByteArray& bytes);

    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }
    // How the opening went; bytes() holds the file only when it was Opened.
    FileOpening opening() const { return opening_; }
    // The system's words for an opening or a read that Failed.
    const QString& errorString() const { return errorString_; }
    const QByteArray& bytes() const { return bytes_; }
    bool tooLarge() const { return tooLarge_; }
    // The SHA-256 of the bytes read, lower-case hexadecimal.
    QString sha256() const;
    // The parsed backup of a Backup source; no value (with the reason in problem()) when the
    // file is not one this program restores or could not be read.
    const std::optional<firmware::Backup>& parsedBackup() const { return backup_; }
    // For a Backup: the end of a sentence that starts with the file's name ("is cut short: ...").
    const QString& problem() const { return problem_; }

    // The image for a camera with model code `cameraModel` (and, for a backup, serial number
    // `cameraSerial`), with every check an update makes before it touches the flash: for a file
    // its size, header and model code, the structure of a .bit file (a file cut short is
    // refused), a synchronisation word with data after it, and that the data fits the update
    // region; for a backup the camera it was taken from, its region and that the region holds
    // an image the camera boots. An empty image and the refusal in *refusal otherwise.
    FirmwareImage imageFor(std::int32_t cameraModel, const QString& cameraSerial,
                           ImageRefusal* refusal) const;

    // For a Backup: imageFor also refuses, with `refusal`, a backup that passes every other check
    // but that `known` does not accept as taken from the camera by this program.
    void requireKnownOrigin(std::function<bool(const firmware::Backup&)> known,
                            const QString& refusal)
    {
        knownOrigin_ = std::move(known);
        unknownOriginRefusal_ = refusal;
    }

private:
    FirmwareImage fileImage(std::int32_t cameraModel, ImageRefusal* refusal) const;
    FirmwareImage backupImage(std::int32_t cameraModel, const QString& cameraSerial,
                              ImageRefusal* refusal) const;

    Kind kind_ = Kind::File;
    QString path_;
    FileOpening opening_ = FileOpening::Missing;
    bool tooLarge_ = false;
    QByteArray bytes_;
    mutable QString sha256_;
    std::optional<firmware::Backup> backup_;
    QString problem_;
    QString errorString_;
    std::function<bool(const firmware::Backup&)> knownOrigin_;
    QString unknownOriginRefusal_;
};

namespace firmware {

// FirmwareImageSource::file(path).imageFor(cameraModel): the image of the firmware file at
// `path` for a camera of that model, or an empty image and the refusal's English text.
FirmwareImage loadImage(const QString& path, std::int32_t cameraModel, QString* refusal = nullptr);

}   // namespace firmware
