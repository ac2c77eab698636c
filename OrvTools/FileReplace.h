#pragma once
// Replacing a file in one step: the new contents go into a new file in the same folder,
// which then takes the old file's name by a rename. Anyone opening the file sees either
// the old or the new contents, never a part; when anything fails the old file stays as it
// was and the new one is removed.
//
// The rename replaces a read-only file as well (only the folder must be writable).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

// Fills the new file (it exists, empty) at `newFile`; returns false with a reason.
using FileWriter = std::function<bool(const QString& newFile, QString* error)>;

// Replaces (or creates) `target` with what `write` puts into the new file, which is made
// with the permissions of any new file; `write` may change them. Returns false with a
// reason in `error` (may be null).
bool ReplaceFileAtomically(const QString& target, const FileWriter& write,
                           QString* error = nullptr);

// Replaces (or creates) `target` with `bytes`; the file keeps the permissions of the one
// it replaces.
bool WriteFileAtomically(const QString& target, const QByteArray& bytes, QString* error = nullptr);

// Writes `bytes` as the whole of the file at `path` in place (no replace in one step): the
// writing step of a FileWriter. Returns false with a reason (`error` may be null).
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Replaces (or creates) `target` with a copy of `source`, which keeps the source's
// permissions and last-write time.
bool CopyFileAtomically(const QString& source, const QString& target, QString* error = nullptr);

// Writes all of `size` bytes at `data`. A write cut short (the disk filled up) sets no error
// yet: the rest is written again, and the call that fails then tells the cause ("No space left
// on device") in `error` (may be null).
bool WriteAll(QFile& file, const char* data, qint64 size, QString* error = nullptr);
inline bool WriteAll(QFile& file, const QByteArray& bytes, QString* error = nullptr) {
    return WriteAll(file, bytes.constData(), bytes.size(), error);
}

// Creates a new, empty file beside `target` under a name of its own that the start-up
// clean-up recognises (".<name>.new-<random>"), for writers that need a scratch file there.
// Returns false with a reason (`error` may be null).
bool CreateNewFileBeside(const QString& target, QString* newFile, QString* error = nullptr);

} // namespace tw

namespace tw {

// Removing what replaces cut short (a crash, a kill, a power cut) left behind. The old
// file is whole in that case; only the new file beside it remains, and nobody else uses
// it. Called at start-up for the folders the program writes.
//
// Another copy of the program may be writing at that moment, so only files untouched for
// `minAgeSeconds` are taken (a write in progress keeps its file's time current).

enum class Subfolders { No, Yes };
inline constexpr int kLeftoverMinAgeSeconds = 60;

// Removes the ".<name>.new-<random>" files the functions above make, and the temporaries
// ".<name>.new-<random>.XXXXXX" of writers that fill such a file by renaming their own
// (libzip), in `folder` (and below it with Subfolders::Yes). Returns how many were removed.
int RemoveLeftoverNewFiles(const QString& folder, Subfolders subfolders = Subfolders::No,
                           int minAgeSeconds = kLeftoverMinAgeSeconds);

// The new files above in the folder of `file`, and "<file>.XXXXXX" (six letters or digits)
// beside it: the temporaries of writers that rename their own (QSaveFile, libzip). Nothing
// for an empty name. Returns how many were removed.
int RemoveLeftoversBeside(const QString& file, int minAgeSeconds = kLeftoverMinAgeSeconds);

// An unpacking writes thousands of files below the program's folder. While it runs, the
// folder holds a mark of its own (".unpacking.new-<random>", removed at the end), so that the
// start-up clean-up searches below the folder only after an unpacking that was cut short,
// instead of walking every unpacked file at each start. Without a mark (the folder refuses
// it) the unpacking goes on: its own writes would fail there too.
class UnpackingMark {
public:
    explicit UnpackingMark(const QString& folder);
    ~UnpackingMark();
    UnpackingMark(const UnpackingMark&) = delete;
    UnpackingMark& operator=(const UnpackingMark&) = delete;

private:
    QString path_;
};

// Every folder the program writes by replacing, as the start-up clean-up takes them.
struct LeftoverPlaces {
    // The program's folder: its copy at the top; below it the unpacked tools, searched only
    // when an unpacking mark is there.
    QString programFolder;
    // Files whose folders are cleaned, their own temporaries included: the option store
    // and the INI file.
    QStringList files;
    // Folders cleaned of new files only, without subfolders: the project archives' folder,
    // the IDE workspace's launch configurations, the running executable's folder (an
    // update). Empty entries are skipped.
    QStringList folders;
};

// Removes what cut-short writes left in all of `places`; returns how many files.
int CleanUpLeftovers(const LeftoverPlaces& places, int minAgeSeconds = kLeftoverMinAgeSeconds);

} // namespace tw
