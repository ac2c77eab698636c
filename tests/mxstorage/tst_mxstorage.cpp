// The embedded file store: item format, names, sizes and ratios, the persisted form, and
// writing items out.

#include "StoredFilesAdapter.h"
#include "mxStorage.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using namespace tw;

namespace {

// Builds repeatable test content from a seed in alternating 4096-byte runs: even runs cycle
// through 'a' to 'g' and odd runs take random bytes. For example, bytes 0 to 4095 are patterned
// and byte 4096 starts the first random run.
QByteArray Bytes(int size, quint32 seed) {
    // Half random, half repetitive, so compression has something to do.
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (int i = 0; i < size; ++i)
        b[i] = (i / 4096) % 2 ? char(g.generate()) : char('a' + i % 7);
    return b;
}

// Decompresses a whole zlib stream in one uncompress call into room for 20 times the input plus
// 1024 bytes. Any zlib failure, including output that does not fit, returns an empty array.
QByteArray Inflated(const QByteArray& zstream) {
    QByteArray out(int(zstream.size()) * 20 + 1024, Qt::Uninitialized);
    uLongf len = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                   reinterpret_cast<const Bytef*>(zstream.constData()),
                   uLong(zstream.size())) != Z_OK)
        return {};
    // uncompress rewrites len to the number of bytes it produced, so the oversized buffer is
    // trimmed to that.
    out.resize(qsizetype(len));
    return out;
}

// Captures whatever SaveToStream writes, using an in-memory buffer opened read-write.
QByteArray SavedBytes(TmxStoredItem& item) {
    QBuffer b;
    b.open(QIODevice::ReadWrite);
    item.SaveToStream(&b);
    return b.data();
}

// Hands content to LoadFromStream through a read-only buffer. setData has to come before open so
// the buffer reads the given bytes.
void Load(TmxStoredItem& item, const QByteArray& content) {
    QBuffer in;
    in.setData(content);
    in.open(QIODevice::ReadOnly);
    item.LoadFromStream(&in);
}

} // namespace

class TestMxStorage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The C locale makes Ratio format with '.', which the expected strings rely on. sizesAndRatios
    // changes the default locale briefly and restores this.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The held bytes: one zlib stream holding the 4-byte size and the file, at the level
    // the compression names; they decompress back byte for byte.
    void itemFormat_data() {
        // Each row gives a compression, a content size and the two leading bytes expected in the
        // held stream for that compression.
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("default") << int(TmxCompression::Default) << 5000 << QByteArray("\x78\x9c");
        QTest::newRow("fastest") << int(TmxCompression::Fastest) << 5000 << QByteArray("\x78\x01");
        QTest::newRow("max") << int(TmxCompression::Max) << 5000 << QByteArray("\x78\xda");
        // These two rows use a size of exactly 1048576 and one past three times that, which the
        // row names tie to block boundaries.
        QTest::newRow("over one block")
            << int(TmxCompression::Default) << 3 * 1048576 + 17 << QByteArray("\x78\x9c");
        QTest::newRow("exactly one block")
            << int(TmxCompression::Default) << 1048576 << QByteArray("\x78\x9c");
    }
    // Compression is set before loading so the load encodes at that level. The checks then unpack
    // the held stream by hand and compare the size prefix, the content and SaveToStream's output.
    void itemFormat() {
        QFETCH(int, compression);
        QFETCH(int, size);
        QFETCH(QByteArray, header);
        TmxStorage s;
        TmxStoredItem& item = *s.StoredItems().Add();
        item.SetCompression(TmxCompression(compression));
        const QByteArray content = Bytes(size, 7);
        Load(item, content);
        QCOMPARE(item.FileSize(), size);
        QCOMPARE(item.Data().left(2), header);
        const QByteArray plain = Inflated(item.Data());
        // The first four decompressed bytes are the file size, little-endian, and the content
        // follows them.
        QCOMPARE(qFromLittleEndian<qint32>(plain.constData()), size);
        QVERIFY(plain.mid(4) == content);
        QVERIFY(SavedBytes(item) == content);
    }

    // Round-trips a 200000-byte file through LoadFromFile and SaveToFile. FileName keeps only the
    // last path part, and an item loaded from a file starts with the same header as the Default
    // row.
    void loadFromFileThenSaveToFileIsExact() {
        QTemporaryDir dir;
        const QString src = dir.filePath("tool.bin");
        const QByteArray content = Bytes(200000, 3);
        QFile f(src);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        TmxStorage s;
        TmxStoredItem& item = *s.StoredItems().Add();
        item.LoadFromFile(src);
        QCOMPARE(item.FileName(), QStringLiteral("tool.bin"));
        QCOMPARE(item.Data().left(2), QByteArray("\x78\x9c"));
        item.SaveToFile(dir.filePath("out.bin"));
        QFile o(dir.filePath("out.bin"));
        QVERIFY(o.open(QIODevice::ReadOnly));
        QVERIFY(o.readAll() == content);
    }

    // An item loaded from zero bytes has Size 0 and saves nothing. A stream whose size prefix is 0
    // still creates the output file.
    void emptyStreamsAndSizes() {
        TmxStorage s;
        TmxStoredItem& empty = *s.StoredItems().Add();
        Load(empty, QByteArray());
        QCOMPARE(empty.Size(), 0);
        QVERIFY(SavedBytes(empty).isEmpty());
        // A zlib stream whose stored size is 0 writes an empty file.
        TmxStoredItem& zero = *s.StoredItems().Add();
        // Four zero bytes form the size prefix alone. QCOMPARE on Z_OK confirms the 64-byte buffer
        // held the compressed result.
        const QByteArray sizeOnly(4, '\0');
        QByteArray z(64, Qt::Uninitialized);
        uLongf len = uLongf(z.size());
        QCOMPARE(compress(reinterpret_cast<Bytef*>(z.data()), &len,
                          reinterpret_cast<const Bytef*>(sizeOnly.constData()), 4),
                 Z_OK);
        z.resize(qsizetype(len));
        zero.SetData(z);
        QTemporaryDir dir;
        zero.SaveToFile(dir.filePath("zero"));
        QVERIFY(QFile::exists(dir.filePath("zero")));
        QCOMPARE(QFileInfo(dir.filePath("zero")).size(), 0);
    }

    // Derives three bad held forms from a good 100000-byte stream: its first half, a copy with the
    // middle byte XORed with 0x55, and text that is not zlib at all.
    void damagedStreamRaises_data() {
        QTest::addColumn<QByteArray>("held");
        QByteArray good;
        {
            TmxStorage s;
            TmxStoredItem& item = *s.StoredItems().Add();
            Load(item, Bytes(100000, 5));
            good = item.Data();
        }
        QTest::newRow("truncated") << good.left(good.size() / 2);
        QByteArray flipped = good;
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
        QTest::newRow("corrupted") << flipped;
        QTest::newRow("not zlib") << QByteArray("plain text, not a zlib stream");
    }
    // SaveToFile raises std::runtime_error on a bad stream. The adapter finds the item under
    // "X.ZIP" although it is named "x.zip", then returns false with a message starting "zlib".
    void damagedStreamRaises() {
        QFETCH(QByteArray, held);
        TmxStorage s;
        TmxStoredItem& item = *s.StoredItems().Add();
        item.SetData(held);
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, item.SaveToFile(dir.filePath("x")));
        // The adapter reports it instead of raising.
        item.SetName(QStringLiteral("x.zip"));
        TmxStorageFiles files(s);
        QString error;
        QVERIFY(!files.SaveItemToFile(QStringLiteral("X.ZIP"), dir.filePath("y"), &error));
        QVERIFY(error.startsWith(QStringLiteral("zlib")));
    }

    // Add names items mxStoredItemN. With names 1 and 3 already taken (one in upper case), the
    // next two Adds get 2 and then 4, which matches the lowest free number compared without case.
    void namesAndLookup() {
        TmxStorage s;
        TmxStoredItems& items = s.StoredItems();
        items.Add()->SetName(QStringLiteral("mxStoredItem1"));
        items.Add()->SetName(QStringLiteral("MXSTOREDITEM3"));
        QCOMPARE(items.Add()->Name(), QStringLiteral("mxStoredItem2"));
        QCOMPARE(items.Add()->Name(), QStringLiteral("mxStoredItem4"));

        TmxStoredItem* wdi = items.Items(0);
        wdi->SetName(QStringLiteral("libwdi.so"));
        // Lookup by name ignores case but needs the whole name, so "libwdi" does not find
        // "libwdi.so".
        QCOMPARE(s.ItemByName(QStringLiteral("LIBWDI.SO")), wdi);
        QCOMPARE(s.ItemByName(QStringLiteral("libwdi")), nullptr);
        // With four items, index 4 and index -1 both give nullptr rather than failing.
        QCOMPARE(s.ItemByIndex(3), items.Items(3));
        QCOMPARE(s.GetItem(4), nullptr);
        QCOMPARE(s.GetItem(-1), nullptr);

        // Renaming onto another item's name fails and keeps the name; the same name in
        // another case is no change.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, items.Items(1)->SetName("LibWdi.SO"));
        QCOMPARE(items.Items(1)->Name(), QStringLiteral("MXSTOREDITEM3"));
        try {
            // The clash check ignores case, and this is the exact message text raised.
            items.Items(1)->SetName("mxstoreditem2");
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Duplicated stored item name"));
        }
        // Setting the item's own name in another case leaves the stored name unchanged.
        wdi->SetName(QStringLiteral("LIBWDI.SO"));
        QCOMPARE(wdi->Name(), QStringLiteral("libwdi.so"));

        // File name and size change only by loading.
        wdi->SetFileName(QStringLiteral("other"));
        // Both setters are ignored, so the values stay empty and 0 from the item's creation.
        wdi->SetFileSize(5);
        QCOMPARE(wdi->FileName(), QString());
        QCOMPARE(wdi->FileSize(), 0);
    }

    // An empty storage and an empty item both report "100%". Otherwise the ratio is Size over
    // OriginalSize times 100 to two decimals, where OriginalSize sums file sizes: 10000 + 30000 =
    // 40000.
    void sizesAndRatios() {
        QCOMPARE(TmxStorage::VersionText(), QStringLiteral("1.21"));
        TmxStorage s;
        QCOMPARE(s.Ratio(), QStringLiteral("100%"));
        TmxStoredItem& a = *s.StoredItems().Add();
        QCOMPARE(a.Ratio(), QStringLiteral("100%"));
        Load(a, QByteArray(10000, 'x'));
        TmxStoredItem& b = *s.StoredItems().Add();
        Load(b, Bytes(30000, 9));
        QCOMPARE(s.Size(), a.Size() + b.Size());
        QCOMPARE(s.OriginalSize(), 40000);
        QCOMPARE(s.Ratio(), QString::number(double(s.Size()) / 40000 * 100, 'f', 2) + "%");
        // Under the Polish locale the decimal separator becomes a comma, so Ratio follows the
        // default QLocale. The C locale is restored so later tests are unaffected.
        QLocale::setDefault(QLocale(QLocale::Polish));
        QVERIFY(s.Ratio().contains(QLatin1Char(',')));
        QLocale::setDefault(QLocale::c());
    }

    // With None, Data is the raw content. Switching to Max re-encodes that content, and
    // SaveToStream still yields the original bytes.
    void changingCompressionReencodes() {
        TmxStorage s;
        TmxStoredItem& item = *s.StoredItems().Add();
        const QByteArray content = Bytes(70000, 11);
        Load(item, content);
        item.SetCompression(TmxCompression::None);
        QVERIFY(item.Data() == content);
        QCOMPARE(item.FileSize(), 70000);
        item.SetCompression(TmxCompression::Max);
        QCOMPARE(item.Data().left(2), QByteArray("\x78\xda"));
        QVERIFY(SavedBytes(item) == content);
        // AsStream gives the decompressed content. The last check expects the item to report None
        // afterwards.
        auto stream = item.AsStream();
        QVERIFY(stream->readAll() == content);
        QCOMPARE(item.Compression(), TmxCompression::None);
    }

    // Three items, including an empty one, with names, Tags and one at Fastest, are written out
    // and read back. The check covers name, tag, file size, compression, held bytes and saved
    // content.
    void persistedFormRoundTrip() {
        TmxStorage s;
        const QList<QByteArray> contents{Bytes(5000, 1), QByteArray(), Bytes(90000, 2)};
        const QStringList names{"tarnwick_tools.zip", "TarnwickTOOL.launch", "OpenOCD.zip"};
        for (int i = 0; i < contents.size(); ++i) {
            TmxStoredItem& item = *s.StoredItems().Add();
            Load(item, contents[i]);
            item.SetName(names[i]);
            item.Tag = i;
        }
        s.StoredItems().Items(2)->SetCompression(TmxCompression::Fastest);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        s.WritePersisted(out);
        const QByteArray image = out.data();

        TmxStorage r;
        // Loading takes the image array directly. The pointer check below shows r's held bytes
        // live inside image's buffer, so image must outlive their use.
        r.LoadPersisted(image);
        QCOMPARE(r.StoredItems().Count(), 3);
        for (int i = 0; i < 3; ++i) {
            TmxStoredItem& item = *r.StoredItems().Items(i);
            QCOMPARE(item.Name(), names[i]);
            QCOMPARE(item.Tag, i);
            QCOMPARE(item.FileSize(), contents[i].size());
            QCOMPARE(item.Compression(), s.StoredItems().Items(i)->Compression());
            QVERIFY(item.Data() == s.StoredItems().Items(i)->Data());
            QVERIFY(SavedBytes(item) == contents[i]);
        }
        // Held bytes point into the image: nothing is copied.
        const TmxStoredItem& last = *r.StoredItems().Items(2);
        QVERIFY(last.Data().constData() >= image.constData() &&
                last.Data().constData() < image.constData() + image.size());
        // Item block: 4-byte length then the held bytes.
        QCOMPARE(qFromLittleEndian<qint32>(last.Data().constData() - 4), last.Data().size());
    }

    // Damages one valid image three ways: the last 10 bytes are cut, the first 8 bytes are
    // replaced, or a length field is set to 0x7fffffff so it reaches past the end.
    void damagedImageLeavesStoreEmpty_data() {
        QTest::addColumn<QByteArray>("image");
        TmxStorage s;
        Load(*s.StoredItems().Add(), Bytes(3000, 4));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        s.WritePersisted(out);
        QTest::newRow("truncated") << out.data().left(out.data().size() - 10);
        QTest::newRow("unknown magic") << QByteArray("XXXXXXXX") + out.data().mid(8);
        QByteArray bigLength = out.data();
        qToLittleEndian<qint32>(0x7fffffff, bigLength.data() + 28); // name length
        QTest::newRow("length past the end") << bigLength;
    }
    void damagedImageLeavesStoreEmpty() {
        QFETCH(QByteArray, image);
        TmxStorage r;
        // A failed load leaves no items behind, not a partial list.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, r.LoadPersisted(image));
        QCOMPARE(r.StoredItems().Count(), 0);
    }

    // Each source folder is deleted when its loop pass ends, yet a.txt still extracts later, so
    // loading kept the content in the item.
    void extractTo() {
        TmxStorage s;
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            QTemporaryDir src;
            const QString path = src.filePath(QString::fromLatin1(name));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name);
            f.close();
            TmxStoredItem& item = *s.StoredItems().Add();
            item.LoadFromFile(path);
        }
        QTemporaryDir dir;
        // The target is two levels that do not yet exist, and a.txt still lands there.
        const QString target = dir.filePath("deep/er");
        QStringList after, errors;
        // The hook can skip an item by clearing extract or redirect it by changing fileName. Here
        // b.txt is skipped and c.txt is sent into a folder that is not there.
        s.OnBeforeExtract = [](TmxStorage&, TmxStoredItem& item, QString&, QString& fileName,
                               bool& extract) {
            if (item.FileName() == QLatin1String("b.txt"))
                extract = false;
            if (item.FileName() == QLatin1String("c.txt"))
                fileName = QStringLiteral("sub/c.txt"); // folder "sub" is not made: fails
        };
        s.OnAfterExtract = [&after](TmxStorage&, TmxStoredItem&, const QString&,
                                    const QString& fileName) { after << fileName; };
        s.OnExtractError = [&errors](TmxStorage&, TmxStoredItem&, const QString&,
                                     const QString& fileName) { errors << fileName; };
        // ExtractTo returns false because c.txt failed. b.txt appears in neither list, and the
        // error callback receives "c.txt" rather than the redirected path.
        QVERIFY(!s.ExtractTo(target));
        QCOMPARE(after, QStringList{"a.txt"});
        QCOMPARE(errors, QStringList{"c.txt"});
        QVERIFY(QFile::exists(target + "/a.txt"));
        QVERIFY(!QFile::exists(target + "/b.txt"));
    }

    // On an empty storage the adapter reports no item, returns false with the missing name in the
    // error text, and creates no file.
    void adapterReportsMissingItem() {
        TmxStorage s;
        TmxStorageFiles files(s);
        QVERIFY(!files.Contains(QStringLiteral("OpenOCD.zip")));
        QString error;
        QTemporaryDir dir;
        QVERIFY(
            !files.SaveItemToFile(QStringLiteral("OpenOCD.zip"), dir.filePath("o.zip"), &error));
        QVERIFY(error.contains(QStringLiteral("OpenOCD.zip")));
        QVERIFY(!QFile::exists(dir.filePath("o.zip")));
    }
};

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestMxStorage)
#include "tst_mxstorage.moc"
