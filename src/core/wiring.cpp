#include "core/wiring.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr WiredSignal txd{SerialLine::Txd, false}, notTxd{SerialLine::Txd, true};
constexpr WiredSignal dtr{SerialLine::Dtr, false}, notDtr{SerialLine::Dtr, true};
constexpr WiredSignal rts{SerialLine::Rts, false}, notRts{SerialLine::Rts, true};
constexpr WiredSignal cts{SerialLine::Cts, false}, notCts{SerialLine::Cts, true};

// siprog is built as ponyser is.
constexpr const char *PonyserAlias = "siprog";

}  // namespace

const std::vector<AdapterWiring> &adapterWirings()
{
    // clang-format off
    static const std::vector<AdapterWiring> wirings = {
        //  name        MOSI    SCK     RESET   MISO
        {"ponyser",     dtr,    rts,    notTxd, cts},
        {"dasa",        txd,    dtr,    rts,    cts},
        {"dasa3",       txd,    rts,    notDtr, cts},
        {"c2n232i",     notTxd, notRts, dtr,    notCts},
    };
    // clang-format on
    return wirings;
}

const AdapterWiring &ponyserWiring()
{
    return adapterWirings().front();
}

const AdapterWiring *wiringNamed(const QString &name)
{
    if (name.compare(QLatin1String(PonyserAlias), Qt::CaseInsensitive) == 0)
        return &ponyserWiring();
    const std::vector<AdapterWiring> &wirings = adapterWirings();
    const auto found = std::find_if(wirings.begin(), wirings.end(), [&](const AdapterWiring &wiring) {
        return name.compare(QLatin1String(wiring.name), Qt::CaseInsensitive) == 0;
    });
    return found == wirings.end() ? nullptr : &*found;
}

QString wiringNames()
{
    QStringList names;
    for (const AdapterWiring &wiring : adapterWirings()) {
        names << QLatin1String(wiring.name);
        if (&wiring == &ponyserWiring())
            names << QLatin1String(PonyserAlias);
    }
    return names.join(QStringLiteral(", "));
}
