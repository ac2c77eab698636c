#pragma once
// A device tree held in memory: folders, files and relative symbolic links, resolved the way
// the kernel resolves them. FakeSysfs builds the same trees here as on disk; the port reader
// reads either through SysfsTree.

#include "SysfsRoot.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QString>

namespace tw::test {

class MemorySysfs : public tw::SysfsTree {
public:
    explicit MemorySysfs(const QString& root = QStringLiteral("/sys-in-memory"))
        : root_(QDir::cleanPath(root)) {
        nodes_.insert(root_, Node{});
    }

    // The folder and every folder above it, following links on the way.
    QString MakeDir(const QString& path) {
        if (const auto it = nodes_.constFind(path);
            it != nodes_.constEnd() && it->kind == Kind::Dir)
            return path;
        QString at = root_;
        for (const QString& part : Parts(path)) {
            const QString next = at + QLatin1Char('/') + part;
            const auto it = nodes_.constFind(next);
            if (it == nodes_.constEnd()) {
                nodes_.insert(next, Node{});
                children_[at].insert(part, true);
                at = next;
            } else {
                at = it->kind == Kind::Link ? Resolve(next, true) : next;
                if (at.isEmpty())
                    return {};
            }
        }
        return at;
    }

    void WriteFile(const QString& path, const QByteArray& bytes) {
        const QString dir = MakeDir(QFileInfo(path).path());
        const QString name = QFileInfo(path).fileName();
        if (dir.isEmpty())
            return;
        nodes_.insert(dir + QLatin1Char('/') + name, Node{Kind::File, bytes, {}});
        children_[dir].insert(name, true);
    }

    // A link at path whose text is target (relative to the link's folder, or absolute).
    void MakeLink(const QString& path, const QString& target) {
        const QString dir = MakeDir(QFileInfo(path).path());
        const QString name = QFileInfo(path).fileName();
        if (dir.isEmpty())
            return;
        nodes_.insert(dir + QLatin1Char('/') + name, Node{Kind::Link, {}, target});
        children_[dir].insert(name, true);
    }

    bool IsLink(const QString& path) const {
        const QString dir = Resolve(QFileInfo(path).path(), true);
        const auto it = nodes_.constFind(dir + QLatin1Char('/') + QFileInfo(path).fileName());
        return !dir.isEmpty() && it != nodes_.constEnd() && it->kind == Kind::Link;
    }

    QString Root() const override { return root_; }

    QStringList Entries(const QString& dir) const override {
        const QString at = Resolve(dir, true);
        if (at.isEmpty() || nodes_.value(at).kind != Kind::Dir)
            return {};
        return children_.value(at).keys();
    }

    QString CanonicalPath(const QString& path) const override { return Resolve(path, true); }

    QString LinkTargetName(const QString& path) const override {
        const QString dir = Resolve(QFileInfo(path).path(), true);
        const auto it = nodes_.constFind(dir + QLatin1Char('/') + QFileInfo(path).fileName());
        if (dir.isEmpty() || it == nodes_.constEnd() || it->kind != Kind::Link)
            return {};
        return QFileInfo(QDir::cleanPath(Absolute(dir, it->target))).fileName();
    }

    QString Attribute(const QString& dir, const QString& name) const override {
        const QString at = Resolve(dir + QLatin1Char('/') + name, true);
        const Node node = nodes_.value(at);
        if (at.isEmpty() || node.kind != Kind::File)
            return {};
        return QString::fromUtf8(node.bytes.left(4096)).trimmed();
    }

    bool HasAttribute(const QString& dir, const QString& name) const override {
        const QString at = Resolve(dir + QLatin1Char('/') + name, true);
        return !at.isEmpty() && nodes_.value(at).kind == Kind::File;
    }

private:
    enum class Kind { Dir, File, Link };
    struct Node {
        Kind kind = Kind::Dir;
        QByteArray bytes;
        QString target;
    };

    // The names of a path below the root; a path outside the root has none.
    QStringList Parts(const QString& path) const {
        if (path != root_ && !path.startsWith(root_ + QLatin1Char('/')))
            return {};
        return path.mid(root_.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }

    QString Absolute(const QString& dir, const QString& target) const {
        return target.startsWith(QLatin1Char('/')) ? target : dir + QLatin1Char('/') + target;
    }

    // Walks the path name by name from the root: ".." leaves the folder reached so far (never
    // the root), a link is replaced by what it points at. Empty when a name is missing, the
    // path leaves the tree or the links loop.
    QString Resolve(const QString& path, bool followLast, int depth = 0) const {
        if (depth > 40 || (path != root_ && !path.startsWith(root_ + QLatin1Char('/'))))
            return {};
        // Nodes are kept under their real paths: a path that names one needs no walk.
        if (const auto it = nodes_.constFind(path);
            it != nodes_.constEnd() && (it->kind != Kind::Link || !followLast))
            return path;
        const QStringList parts = Parts(path);
        QString at = root_;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString& part = parts[i];
            if (part == QLatin1String("."))
                continue;
            if (part == QLatin1String("..")) {
                if (at != root_)
                    at = QFileInfo(at).path();
                continue;
            }
            if (nodes_.value(at).kind != Kind::Dir)
                return {};
            const QString next = at + QLatin1Char('/') + part;
            const auto it = nodes_.constFind(next);
            if (it == nodes_.constEnd())
                return {};
            if (it->kind == Kind::Link && (i + 1 < parts.size() || followLast)) {
                at = Resolve(Absolute(at, it->target), true, depth + 1);
                if (at.isEmpty())
                    return {};
            } else {
                at = next;
            }
        }
        return at;
    }

    QString root_;
    QHash<QString, Node> nodes_;
    QHash<QString, QMap<QString, bool>> children_; // a folder's names, sorted
};

} // namespace tw::test
