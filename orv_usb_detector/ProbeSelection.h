#pragma once
// The one place that decides which ST-Link the chip work goes through: it lists the probes
// connected now, reads the choice kept in the options, asks when several are connected and
// none was chosen, and keeps the answer. The window, production runs and the command line
// all ask it.

#include "StLinkProbes.h"

#include <QList>
#include <QString>

#include <functional>

namespace tw {

// Asks the user which probe to use.
class IProbeQuestion {
public:
    virtual ~IProbeQuestion() = default;
    // The index in `probes` of the one chosen, or -1 when the question was cancelled.
    virtual int AskForProbe(const QList<StLinkProbe>& probes) = 0;
};

class ProbeSelection {
public:
    using Lister = std::function<QList<StLinkProbe>()>;
    // Where the choice is kept (the option "probe_serial").
    struct Store {
        std::function<QString()> read;
        std::function<void(const QString&)> write;
    };

    ProbeSelection(Lister lister, Store store)
        : mLister(std::move(lister)), mStore(std::move(store)) {}

    QList<StLinkProbe> Connected() const { return mLister ? mLister() : QList<StLinkProbe>{}; }
    QString Kept() const { return mStore.read ? mStore.read() : QString(); }
    // The user picked a probe in a list: it is the one used from now on.
    void Keep(const QString& serial) const {
        if (mStore.write)
            mStore.write(serial);
    }

    struct Result {
        enum class Kind {
            Use,       // `serial` names the probe (empty: none is connected, the programmer
                       // says so itself)
            Cancelled, // the question was cancelled: no chip work starts
            Ambiguous, // several connected, none chosen and no one to ask: `probes` lists them
        };
        Kind kind = Kind::Use;
        QString serial;
        QList<StLinkProbe> probes;

        bool Usable() const { return kind == Kind::Use; }
    };

    // The probe of one run: `given` when it is not empty (the command line's --probe, used as
    // given); else the one kept when it is connected; else a lone one; else, with several
    // connected, `question` is asked (and the answer kept) when there is one.
    Result Choose(IProbeQuestion* question, const QString& given = {}) const;

    // The probe of each board of a production run, asked before every poll: the one kept
    // when it is connected, else a lone one (boards with their own ST-Link bring another
    // probe each time). With several connected and none of them kept nobody is asked in the
    // middle of a run and none is picked: empty then (the run keeps the probe it was armed
    // with).
    QString ForEachBoard() const;

private:
    Lister mLister;
    Store mStore;
};

// "several ST-Link probes are connected; name one with --probe: <label>, <label>": the
// probes of an ambiguous choice for a line of text.
QString SeveralProbesText(const QList<StLinkProbe>& probes, const QString& howToChoose);

} // namespace tw
