/*
 * A given serial wins outright. Otherwise ChooseProbe decides from the connected list and the kept
 * serial, and only its Ask outcome reaches the question.
 */
#include "ProbeSelection.h"

#include <QStringList>

namespace tw {

ProbeSelection::Result ProbeSelection::Choose(IProbeQuestion* question,
                                              const QString& given) const {
    using Kind = Result::Kind;
    if (!given.isEmpty())
        return {Kind::Use, given, {}};
    const ProbeChoice choice = ChooseProbe(Connected(), Kept());
    // Covers Use and NoProbe alike; NoProbe's empty serial becomes a Use with no probe named.
    if (choice.kind != ProbeChoice::Kind::Ask)
        return {Kind::Use, choice.serial, choice.probes};
    if (question == nullptr)
        return {Kind::Ambiguous, {}, choice.probes};
    const int index = question->AskForProbe(choice.probes);
    // Any index outside the list, -1 included, counts as cancelled, and nothing is kept.
    if (index < 0 || index >= choice.probes.size())
        return {Kind::Cancelled, {}, choice.probes};
    const QString serial = choice.probes.at(index).serial;
    Keep(serial);
    return {Kind::Use, serial, choice.probes};
}

QString ProbeSelection::ForEachBoard() const {
    // With no one to ask, several unkept probes end as Ambiguous, which gives empty here.
    const Result chosen = Choose(nullptr);
    return chosen.Usable() ? chosen.serial : QString();
}

QString SeveralProbesText(const QList<StLinkProbe>& probes, const QString& howToChoose) {
    QStringList labels;
    for (const StLinkProbe& p : probes)
        labels << p.Label();
    return QStringLiteral("several ST-Link probes are connected; %1: %2")
        .arg(howToChoose, labels.join(QStringLiteral("; ")));
}

} // namespace tw
