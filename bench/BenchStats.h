#pragma once
// Small helpers shared by the benchmarks: medians, means and integer options.

#include <QStringList>

#include <algorithm>
#include <numeric>
#include <vector>

namespace tw::bench {

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

inline double Mean(const std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// "--name=value" among the arguments, or `fallback`.
inline QString StringOption(const QStringList& args, const QString& name, const QString& fallback) {
    const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
    for (const QString& a : args)
        if (a.startsWith(prefix))
            return a.mid(prefix.size());
    return fallback;
}

// "--name=value" among the arguments, or `fallback`; a value that is not a positive number
// also gives `fallback`.
inline int IntOption(const QStringList& args, const QString& name, int fallback) {
    const QString value = StringOption(args, name, QString());
    if (value.isNull())
        return fallback;
    bool ok = false;
    const int v = value.toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

// Runs on the offscreen platform unless the caller chose one.
inline void DefaultToOffscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace tw::bench
