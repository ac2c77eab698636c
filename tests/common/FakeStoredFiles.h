#pragma once
// An in-memory stand-in for the files carried inside the executable: named byte arrays,
// written out on request; every write is counted by item name.

#include "StoredFiles.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

namespace tw::test {

class FakeStoredFiles : public tw::IStoredFiles {
public:
    QMap<QString, QByteArray> items; // names compared without regard to case
    QMap<QString, int> saves;

    bool Contains(const QString& name) const override { return Find(name) != items.cend(); }

    bool SaveItemToFile(const QString& name, const QString& path, QString* error) override {
        const auto item = Find(name);
        if (item == items.cend()) {
            if (error)
                *error = QStringLiteral("Item \"%1\" not found").arg(name);
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(item.value()) != item.value().size()) {
            if (error)
                *error = file.errorString();
            return false;
        }
        ++saves[item.key()];
        return true;
    }

private:
    QMap<QString, QByteArray>::const_iterator Find(const QString& name) const {
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it;
        return items.cend();
    }
};

} // namespace tw::test
