#include "dialogs/circuitdiagram.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Rows of the nets (y). The target header's pins are evenly spaced; the
// base line of T1 runs between RESET and SCK.
constexpr int VccRow = 65;      // J2 pin 6
constexpr int ResetRow = 149;   // J2 pin 5
constexpr int BaseRow = 191;    // TX through R8 to the base of T1
constexpr int SckRow = 233;     // J2 pin 4
constexpr int MosiRow = 317;    // J2 pin 3
constexpr int MisoRow = 401;    // J2 pin 2
constexpr int GroundRow = 485;  // J2 pin 1, the common ground rail

// J1: the pins top to bottom as on the connector's face (1, 6, 2, 7, 3,
// 8, 4, 9, 5), 28 pixels apart, so that CTS and ground meet their rows.
constexpr int J1PinPitch = 28;
int j1PinRow(int pin)
{
    static constexpr int order[9] = {1, 6, 2, 7, 3, 8, 4, 9, 5};
    int slot = 0;
    while (order[slot] != pin)
        ++slot;
    return GroundRow - (8 - slot) * J1PinPitch;
}
constexpr int J1Left = 46;
constexpr int J1Right = 112;
constexpr int J1Wire = J1Right - 3;  // where the wires leave the sockets

constexpr int J2Left = 712;
constexpr int J2Right = 740;

class Drawing {
public:
    explicit Drawing(QPainter &painter) : p_(painter) {}

    void wire(std::initializer_list<QPoint> points)
    {
        p_.setPen(wirePen());
        const QPolygon line(points);
        p_.drawPolyline(line);
    }

    void dot(QPoint at)
    {
        p_.setPen(Qt::NoPen);
        p_.setBrush(Qt::black);
        p_.drawEllipse(at, 4, 4);
    }

    void text(int left, int baseline, const QString &line, int pixelSize = 12, bool bold = false)
    {
        p_.setFont(font(pixelSize, bold));
        p_.setPen(Qt::black);
        p_.drawText(left, baseline, line);
    }

    // Text centred on x.
    void centredText(int x, int baseline, const QString &line, int pixelSize = 12, bool bold = false)
    {
        text(x - textWidth(line, pixelSize, bold) / 2, baseline, line, pixelSize, bold);
    }

    // Text ending at x.
    void rightText(int x, int baseline, const QString &line, int pixelSize = 12)
    {
        text(x - textWidth(line, pixelSize, false), baseline, line, pixelSize);
    }

    // Text read from bottom to top, centred on (x, y).
    void verticalText(int x, int y, const QString &line, int pixelSize, bool bold)
    {
        p_.save();
        p_.translate(x, y);
        p_.rotate(-90);
        centredText(0, pixelSize / 2 - 1, line, pixelSize, bold);
        p_.restore();
    }

    // A resistor on a horizontal wire, name above and value below.
    void resistorAcross(QPoint centre, const QString &name, const QString &value)
    {
        body(QRect(centre.x() - 20, centre.y() - 6, 40, 12));
        centredText(centre.x(), centre.y() - 10, name);
        centredText(centre.x(), centre.y() + 20, value);
    }

    // A resistor on a vertical wire, name and value beside it.
    void resistorDown(QPoint centre, const QString &name, const QString &value, bool labelsLeft)
    {
        body(QRect(centre.x() - 6, centre.y() - 20, 12, 40));
        if (labelsLeft) {
            rightText(centre.x() - 10, centre.y() - 2, name);
            rightText(centre.x() - 10, centre.y() + 12, value);
        } else {
            text(centre.x() + 11, centre.y() - 2, name);
            text(centre.x() + 11, centre.y() + 12, value);
        }
    }

    // A zener diode on a vertical wire, cathode up at `cathode`, anode
    // 16 pixels below it.
    void zenerDown(QPoint cathode, const QString &name, const QString &value)
    {
        const int x = cathode.x();
        const int top = cathode.y();
        p_.fillRect(QRect(x - 12, top - 5, 25, 22), Qt::white);
        p_.setPen(Qt::NoPen);
        p_.setBrush(Qt::black);
        p_.drawPolygon(QPolygon({QPoint(x, top), QPoint(x - 9, top + 16), QPoint(x + 9, top + 16)}));
        wire({QPoint(x + 12, top - 4), QPoint(x + 9, top), QPoint(x - 9, top), QPoint(x - 12, top + 4)});
        text(x + 16, top + 5, name);
        text(x + 16, top + 19, value);
    }

    // An NPN transistor whose base is reached from the left at `base`;
    // returns the ends of its collector (up) and emitter (down) leads.
    std::pair<QPoint, QPoint> npn(QPoint base, const QString &name, const QString &type)
    {
        const int x = base.x();
        const int y = base.y();
        p_.setPen(wirePen());
        p_.setBrush(Qt::NoBrush);
        p_.drawEllipse(QPoint(x + 12, y), 22, 22);
        p_.setPen(QPen(Qt::black, 4));
        p_.drawLine(x, y - 12, x, y + 12);
        const QPoint collector(x + 18, y - 19);
        const QPoint emitter(x + 18, y + 19);
        wire({QPoint(x, y - 6), collector});
        wire({QPoint(x, y + 6), emitter});
        // The emitter arrow points away from the base.
        p_.setPen(Qt::NoPen);
        p_.setBrush(Qt::black);
        p_.drawPolygon(QPolygon({emitter, emitter + QPoint(-10, -2), emitter + QPoint(-4, -9)}));
        text(x + 40, y - 2, name);
        text(x + 40, y + 12, type);
        return {collector, emitter};
    }

    // The target's supply: a bar with "VCC" above it, on a lead up from `at`.
    void vcc(QPoint at)
    {
        const QPoint bar = at - QPoint(0, 18);
        wire({at, bar});
        wire({bar - QPoint(9, 0), bar + QPoint(9, 0)});
        centredText(bar.x(), bar.y() - 4, QStringLiteral("VCC"));
    }

    void outline(const QRect &box)
    {
        p_.setPen(wirePen());
        p_.setBrush(Qt::white);
        p_.drawRect(box);
    }

    void socket(QPoint centre)
    {
        p_.setPen(QPen(Qt::black, 1));
        p_.setBrush(Qt::white);
        p_.drawEllipse(centre, 3, 3);
    }

private:
    static QPen wirePen() { return QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin); }

    static QFont font(int pixelSize, bool bold)
    {
        QFont f(QStringLiteral("Helvetica"));
        f.setStyleHint(QFont::SansSerif);
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        // Plain black pixels survive the reduction to one bit per pixel.
        f.setStyleStrategy(QFont::NoAntialias);
        return f;
    }

    int textWidth(const QString &line, int pixelSize, bool bold) const
    {
        return QFontMetrics(font(pixelSize, bold)).horizontalAdvance(line);
    }

    void body(const QRect &box)
    {
        p_.fillRect(box.adjusted(-1, -1, 1, 1), Qt::white);
        outline(box);
    }

    QPainter &p_;
};

void drawTitle(Drawing &d)
{
    d.text(20, 29, QStringLiteral("Ferrowick \u2013 ISP adapter: PC serial port to AVR AT90S"), 16, true);
    d.text(20, 47, QStringLiteral("No supply of its own: every VCC point is the target's supply from J2 pin 6."), 12);
}

void drawJ1(Drawing &d)
{
    const int top = j1PinRow(1) - 16;
    const int bottom = GroundRow + 14;
    d.outline(QRect(J1Left, top, J1Right - J1Left, bottom - top));
    d.text(J1Left, top - 20, QStringLiteral("J1"), 13, true);
    d.text(J1Left, top - 5, QStringLiteral("DB9/Female"));
    d.verticalText(29, (top + bottom) / 2, QStringLiteral("PC-RS232"), 14, true);

    struct Pin {
        int number;
        const char *signal;
    };
    static constexpr Pin pins[9] = {{1, "n.c."}, {2, "n.c."}, {3, "TX"},  {4, "DTR"}, {5, "GND"},
                                    {6, "DSR"},  {7, "RTS"},  {8, "CTS"}, {9, "RING"}};
    for (const Pin &pin : pins) {
        const int row = j1PinRow(pin.number);
        d.rightText(J1Left + 16, row + 4, QString::number(pin.number));
        d.text(J1Left + 22, row + 4, QString::fromLatin1(pin.signal));
        d.socket(QPoint(J1Right - 6, row));
    }
}

void drawJ2(Drawing &d)
{
    const int top = VccRow - 18;
    const int bottom = GroundRow + 14;
    d.outline(QRect(J2Left, top, J2Right - J2Left, bottom - top));
    d.text(J2Left, 26, QStringLiteral("J2"), 13, true);
    d.text(J2Left, 41, QStringLiteral("CON6"));
    d.verticalText(755, (top + bottom) / 2, QStringLiteral("to AVR \u00b5C"), 14, true);

    struct Pin {
        int number;
        int row;
        const char *signal;
    };
    static constexpr Pin pins[6] = {{6, VccRow, "VCC"},   {5, ResetRow, "RESET"}, {4, SckRow, "SCK"},
                                    {3, MosiRow, "MOSI"}, {2, MisoRow, "MISO"},   {1, GroundRow, "GND"}};
    for (const Pin &pin : pins) {
        d.centredText((J2Left + J2Right) / 2, pin.row + 4, QString::number(pin.number));
        d.rightText(J2Left - 6, pin.row - 5, QString::fromLatin1(pin.signal));
    }
}

// A zener from a signal row down to the ground rail: it clamps the PC's
// RS-232 levels for the target.
void drawClamp(Drawing &d, int x, int row, int cathodeRow, const QString &name)
{
    d.wire({QPoint(x, row), QPoint(x, GroundRow)});
    d.dot(QPoint(x, row));
    d.dot(QPoint(x, GroundRow));
    d.zenerDown(QPoint(x, cathodeRow), name, QStringLiteral("5V1"));
}

// DSR (pin 6) and RTS (pin 7) joined, through R6 to the clamp node of D2,
// through R4 to SCK.
void drawSckLine(Drawing &d)
{
    constexpr int joinX = 135;
    d.wire({QPoint(J1Wire, j1PinRow(6)), QPoint(joinX, j1PinRow(6))});
    d.wire({QPoint(J1Wire, j1PinRow(7)), QPoint(joinX, j1PinRow(7)), QPoint(joinX, SckRow), QPoint(J2Left, SckRow)});
    d.dot(QPoint(joinX, j1PinRow(6)));
    d.resistorAcross(QPoint(250, SckRow), QStringLiteral("R6"), QStringLiteral("4k7"));
    drawClamp(d, 420, SckRow, SckRow + 28, QStringLiteral("D2"));
    d.resistorAcross(QPoint(500, SckRow), QStringLiteral("R4"), QStringLiteral("470R"));
}

// DTR (pin 4) through R5 to the clamp node of D1, through R3 to MOSI.
void drawMosiLine(Drawing &d)
{
    constexpr int dtrX = 185;
    d.wire({QPoint(J1Wire, j1PinRow(4)), QPoint(dtrX, j1PinRow(4)), QPoint(dtrX, MosiRow), QPoint(J2Left, MosiRow)});
    d.resistorAcross(QPoint(250, MosiRow), QStringLiteral("R5"), QStringLiteral("4k7"));
    drawClamp(d, 560, MosiRow, MosiRow + 34, QStringLiteral("D1"));
    d.resistorAcross(QPoint(630, MosiRow), QStringLiteral("R3"), QStringLiteral("470R"));
}

// CTS (pin 8) through R1 to MISO.
void drawMisoLine(Drawing &d)
{
    d.wire({QPoint(J1Wire, MisoRow), QPoint(J2Left, MisoRow)});
    d.resistorAcross(QPoint(630, MisoRow), QStringLiteral("R1"), QStringLiteral("470R"));
}

// Ground (pin 5) straight to the header's ground.
void drawGroundLine(Drawing &d)
{
    d.wire({QPoint(J1Wire, GroundRow), QPoint(J2Left, GroundRow)});
}

// RING (pin 9) through R2 to the target's supply.
void drawRingLine(Drawing &d)
{
    constexpr int ringX = 255;
    const int ringRow = j1PinRow(9);
    d.wire({QPoint(J1Wire, ringRow), QPoint(ringX, ringRow)});
    d.vcc(QPoint(ringX, ringRow));
    d.resistorAcross(QPoint(205, ringRow), QStringLiteral("R2"), QStringLiteral("470R"));
}

// The reset switch: TX drives the base of T1, whose collector pulls RESET
// low. The base node carries R9 down to ground, and the emitter joins
// that line below R9.
constexpr int T1BaseX = 330;
constexpr int BaseNodeX = 300;
constexpr int EmitterJoinRow = 297;

// TX (pin 3) through R8 to the base node; R9 from the base to ground.
void drawTxLine(Drawing &d)
{
    constexpr int txX = 160;
    d.wire({QPoint(J1Wire, j1PinRow(3)), QPoint(txX, j1PinRow(3)), QPoint(txX, BaseRow), QPoint(T1BaseX, BaseRow)});
    d.dot(QPoint(BaseNodeX, BaseRow));
    d.wire({QPoint(BaseNodeX, BaseRow), QPoint(BaseNodeX, GroundRow)});
    d.dot(QPoint(BaseNodeX, GroundRow));
    d.resistorAcross(QPoint(200, BaseRow), QStringLiteral("R8"), QStringLiteral("10k"));
    d.resistorDown(QPoint(BaseNodeX, 265), QStringLiteral("R9"), QStringLiteral("15k"), true);
}

// T1: emitter to ground, collector to RESET.
void drawResetSwitch(Drawing &d)
{
    const auto [collector, emitter] = d.npn(QPoint(T1BaseX, BaseRow), QStringLiteral("T1"), QStringLiteral("BC547"));
    d.wire({collector, QPoint(collector.x(), ResetRow), QPoint(J2Left, ResetRow)});
    d.wire({emitter, QPoint(emitter.x(), EmitterJoinRow), QPoint(BaseNodeX, EmitterJoinRow)});
    d.dot(QPoint(BaseNodeX, EmitterJoinRow));
}

// R7 pulls RESET up to VCC, which comes from J2 pin 6.
void drawResetPullUp(Drawing &d)
{
    constexpr int r7X = 470;
    d.wire({QPoint(r7X, ResetRow), QPoint(r7X, VccRow), QPoint(J2Left, VccRow)});
    d.dot(QPoint(r7X, ResetRow));
    constexpr int vccX = 640;
    d.vcc(QPoint(vccX, VccRow));
    d.dot(QPoint(vccX, VccRow));
    d.resistorDown(QPoint(r7X, (VccRow + ResetRow) / 2), QStringLiteral("R7"), QStringLiteral("10k"), false);
}

// Each line is drawn with the parts on it. No wire runs under another
// line's part, so the order of the lines does not change the picture.
void drawAdapter(Drawing &d)
{
    drawSckLine(d);
    drawMosiLine(d);
    drawMisoLine(d);
    drawGroundLine(d);
    drawRingLine(d);
    drawTxLine(d);
    drawResetSwitch(d);
    drawResetPullUp(d);
}

}  // namespace

QImage circuitDiagram()
{
    QImage canvas(CircuitDiagramWidth, CircuitDiagramHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        Drawing d(painter);
        drawTitle(d);
        // The connectors first: the wires start on the sockets of J1.
        drawJ1(d);
        drawJ2(d);
        drawAdapter(d);
    }
    return canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
}
