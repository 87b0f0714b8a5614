// The night's page: one HTML file with its styles and charts inside, so that
// any browser shows it as it is, offline, without a script.
#include "app/journal/NightReport.h"

#include <QLocale>

#include <algorithm>
#include <functional>
#include <numeric>

namespace Catraca {

namespace {

// Put inline into each page's style element. Its class names match the ones the helpers below
// emit, such as the card classes in Looks and the none, more, when, f and n cells.
const QString Style = QStringLiteral(R"(
body { margin: 0; background: #f3f4f6; color: #1f2430;
       font: 15px/1.45 "Segoe UI", system-ui, Roboto, "Helvetica Neue", Arial, sans-serif; }
main { max-width: 860px; margin: 0 auto; padding: 24px 20px 40px; }
h1 { font-size: 26px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 0 0 10px; }
h3 { font-size: 14px; margin: 14px 0 2px; font-weight: 600; }
h3 .swatch { display: inline-block; width: 10px; height: 10px; border-radius: 2px; margin-right: 6px; }
h3 small { color: #5f6675; font-weight: 400; margin-left: 6px; }
p { margin: 0; }
.cut { color: #394150; }
.stamp { color: #5f6675; font-size: 13px; margin: 2px 0 18px; }
.cards { display: grid; grid-template-columns: repeat(auto-fit, minmax(240px, 1fr)); gap: 10px; margin-bottom: 16px; }
.card, section { background: #fff; border-radius: 8px; box-shadow: 0 1px 3px rgba(20, 30, 50, .1); }
.card { padding: 10px 14px; }
.card span { display: block; color: #5f6675; font-size: 13px; }
.card b { display: block; font-size: 22px; font-variant-numeric: tabular-nums; }
.card.exits b { color: #2e7d32; } .card.blocks b { color: #c62828; } .card.unregistered b { color: #b26a00; }
section { padding: 14px 18px; margin-bottom: 16px; }
section.notices { border-left: 4px solid #b26a00; }
svg { display: block; width: 100%; height: auto; }
svg text { font-size: 11px; fill: #5f6675; }
svg text.value { font-size: 10px; fill: #1f2430; }
svg text.empty { font-size: 12px; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 5px 8px; border-bottom: 1px solid #e6e8ec; vertical-align: top; }
th { font-weight: 600; color: #394150; }
.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.f { overflow-wrap: anywhere; }
.when { white-space: nowrap; }
.none, .more { color: #5f6675; }
.more { font-style: italic; }
details { margin-top: 12px; }
summary { cursor: pointer; color: #394150; }
@media print { body { background: #fff; } .card, section { box-shadow: none; border: 1px solid #d5d8de; } }
)");

// How one series of perHour_ is labelled: a title for its card and chart, singular and plural
// nouns for Counted, the text of an empty chart, the bar colour and the card class.
struct SeriesLook {
    QString title;
    QString one;
    QString many;
    QString none;
    QString colour;
    QString cardClass;
};

// Indexed by Series, so its order must follow Exits, Blocks, Unregistered. RenderSummary and
// RenderHours index it with the same number they use for perHour_.
const SeriesLook Looks[] = {
    {QStringLiteral("Saídas (liberadas)"), QStringLiteral("saída"), QStringLiteral("saídas"),
     QStringLiteral("Nenhuma saída nesta noite."), QStringLiteral("#2e7d32"), QStringLiteral("exits")},
    {QStringLiteral("Bloqueadas"), QStringLiteral("bloqueio"), QStringLiteral("bloqueios"),
     QStringLiteral("Nenhum bloqueio nesta noite."), QStringLiteral("#c62828"), QStringLiteral("blocks")},
    {QStringLiteral("Não cadastradas"), QStringLiteral("leitura"), QStringLiteral("leituras"),
     QStringLiteral("Nenhuma comanda não cadastrada nesta noite."), QStringLiteral("#b26a00"),
     QStringLiteral("unregistered")},
};

// HTML-escapes the text, so journal fields such as barcodes and file names with < or & show as
// text instead of markup.
QString Escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

QString Number(qint64 value)
{
    // Built once and reused. The Brazilian locale groups thousands with a period, so 12345 shows
    // as "12.345".
    static const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return brazil.toString(value);
}

QString Counted(qint64 value, const QString &one, const QString &many)
{
    // Only exactly 1 takes the singular, so 0 and 2 both take the plural.
    return Number(value) + QLatin1Char(' ') + (value == 1 ? one : many);
}

QString DateText(const QDate &day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

QString TimeText(const QTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString HourText(int index)
{
    // The index counts from 06h: 0 gives "06h", 18 gives "00h" and 23 gives "05h".
    return QStringLiteral("%1h").arg((index + 6) % 24, 2, 10, QLatin1Char('0'));
}

QString HourSpanText(int index)
{
    // Index 23 asks for HourText(24), which wraps to "06h", so the last span ends at 06h.
    return HourText(index) + QStringLiteral(" às ") + HourText(index + 1);
}

QString Field(const QString &text)
{
    // An empty field shows a grey placeholder instead of a blank cell. Any other text is escaped.
    return text.isEmpty() ? QStringLiteral("<span class=\"none\">(vazio)</span>") : Escaped(text);
}

QString Pair(const QString &barcode, const QString &event)
{
    // Only when both are empty does the pair collapse to a dash. With one empty, that side shows
    // Field's placeholder.
    if (barcode.isEmpty() && event.isEmpty())
        return QStringLiteral("<span class=\"none\">—</span>");
    return Field(barcode) + QStringLiteral(" · ") + Field(event);
}

QString ScanOutcomeText(const QString &outcome)
{
    using namespace JournalOutcome;
    if (outcome == Released)
        return QStringLiteral("liberada");
    if (outcome == Blocked)
        return QStringLiteral("bloqueada");
    if (outcome == NotRegistered)
        return QStringLiteral("não cadastrada");
    // AddScan only takes lines of the four scan kinds, so a stored scan outcome that is none of
    // these three is the other-event one.
    return QStringLiteral("outro evento");
}

QString HandChangeText(const QString &outcome)
{
    using namespace JournalOutcome;
    if (outcome == HandInsert)
        return QStringLiteral("Inclusão");
    if (outcome == HandEdit)
        return QStringLiteral("Alteração");
    if (outcome == HandDelete)
        return QStringLiteral("Exclusão");
    // KindOf also files Salvar and Excluir as hand changes. Those, and anything else, show as the
    // button label followed by the raw outcome.
    return QStringLiteral("Botão ") + outcome;
}

// The smallest of 1, 2, 5, 10, 20, 50 … that is at least `most`, so that a
// series of 3 and one of 300 each fill their own chart.
qint64 ScaleTop(qint64 most)
{
    // Steps through 1, 2, 5, 10, 20, 50 and so on. A most of 3 gives 5, 50 gives 50 and 300 gives
    // 500. A most of 0 gives 1, so the divisions in HourChart never divide by zero.
    for (qint64 step = 1;; step *= 10)
        for (qint64 times : {1, 2, 5})
            if (times * step >= most)
                return times * step;
}

QString Coordinate(double value)
{
    // Fixed notation with one decimal, so coordinates never come out in exponent form.
    return QString::number(value, 'f', 1);
}

QString HourChart(const std::array<qint64, 24> &counts, const SeriesLook &look)
{
    // Geometry in viewBox units. The plot is 132 − 16 − 22 = 94 tall. Each of the 24 slots is (760
    // − 44 − 6) / 24 ≈ 29.6 wide, and a bar takes about 20.1 of that.
    constexpr double width = 760, height = 132, left = 44, right = 6, top = 16, bottom = 22;
    constexpr double plot = height - top - bottom;
    constexpr double slot = (width - left - right) / 24;
    constexpr double bar = slot * 0.68;
    const qint64 most = *std::max_element(counts.begin(), counts.end());
    const qint64 scale = ScaleTop(most);
    QString svg = QStringLiteral("<svg viewBox=\"0 0 %1 %2\" role=\"img\" aria-label=\"%3 por hora\">")
                      .arg(width)
                      .arg(height)
                      .arg(Escaped(look.title));
    // Grid lines sit at 0 and the top, plus the middle when the top is even: scale 50 gives 0, 25,
    // 50, and scale 5 gives 0, 5.
    std::vector<qint64> ticks{0, scale};
    if (scale % 2 == 0)
        ticks.insert(ticks.begin() + 1, scale / 2);
    for (qint64 tick : ticks) {
        // y grows downward, so tick 0 lands at top + plot = 110 and the top tick at 16.
        const QString y = Coordinate(top + plot - plot * double(tick) / double(scale));
        svg += QStringLiteral("<line x1=\"%1\" x2=\"%2\" y1=\"%3\" y2=\"%3\" stroke=\"%4\"/>")
                   .arg(Coordinate(left), Coordinate(width - right), y,
                        tick == 0 ? QStringLiteral("#9aa0ab") : QStringLiteral("#e6e8ec"));
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\" dy=\"4\">%3</text>")
                   .arg(Coordinate(left - 6), y, Number(tick));
    }
    for (int index = 0; index < 24; ++index) {
        const double middle = left + slot * (index + 0.5);
        const qint64 value = counts[std::size_t(index)];
        if (value > 0) {
            // A minimum height of 1.5 keeps a small count visible. A value of 1 under a scale of
            // 500 would be 0.19 tall. The title element gives the hour span and count on hover.
            const double tall = std::max(1.5, plot * double(value) / double(scale));
            svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"2\" fill=\"%5\">"
                                  "<title>%6: %7</title></rect>")
                       .arg(Coordinate(middle - bar / 2), Coordinate(top + plot - tall), Coordinate(bar),
                            Coordinate(tall), look.colour, HourSpanText(index),
                            Counted(value, look.one, look.many));
            // The value sits 3 units above the bar's top.
            svg += QStringLiteral("<text class=\"value\" x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                       .arg(Coordinate(middle), Coordinate(top + plot - tall - 3), Number(value));
        }
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                   .arg(Coordinate(middle), Coordinate(height - 6), HourText(index).chopped(1));
    }
    // When every hour is zero, the series' empty text is centred on the plot instead of bars.
    if (most == 0)
        svg += QStringLiteral("<text class=\"empty\" x=\"%1\" y=\"%2\" text-anchor=\"middle\">%3</text>")
                   .arg(Coordinate(left + (width - left - right) / 2), Coordinate(top + plot / 2), look.none);
    return svg + QStringLiteral("</svg>");
}

QString Section(const QString &id, const QString &title, const QString &body, const QString &cssClass = {})
{
    // The multi-argument arg fills all markers in one pass, so a "%1" inside the body or title is
    // not substituted again. The class attribute appears only when one is given.
    return QStringLiteral("<section id=\"%1\"%2><h2>%3</h2>%4</section>\n")
        .arg(id, cssClass.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(cssClass), title, body);
}

QString Card(const QString &id, const QString &cssClass, const QString &label, const QString &value,
             const QString &detail = {})
{
    // The id attribute appears only when given. The detail, when present, is a second span under
    // the value.
    QString card = QStringLiteral("<div class=\"card %1\"%2><span>%3</span><b>%4</b>")
                       .arg(cssClass, id.isEmpty() ? QString() : QStringLiteral(" id=\"%1\"").arg(id), label, value);
    if (!detail.isEmpty())
        card += QStringLiteral("<span>%1</span>").arg(detail);
    return card + QStringLiteral("</div>");
}

// A table of a list's kept rows, and one more row for those left out.
template <typename Row>
QString ListTable(const QStringList &headings, const std::vector<Row> &rows, qint64 total,
                  const std::function<QString(const Row &)> &cells, const QString &none)
{
    // With nothing in the list, only the none paragraph is emitted and no table.
    if (total == 0)
        return QStringLiteral("<p class=\"none\">%1</p>").arg(none);
    QString table = QStringLiteral("<table><tr>");
    for (const QString &heading : headings)
        table += QStringLiteral("<th>%1</th>").arg(heading);
    table += QStringLiteral("</tr>");
    for (const Row &row : rows)
        table += QStringLiteral("<tr>") + cells(row) + QStringLiteral("</tr>");
    // The extra row spans every column: a total of 130 with 100 kept rows reads "e mais 30". This
    // assumes rows never outnumber total.
    if (total > qint64(rows.size()))
        table += QStringLiteral("<tr><td class=\"more\" colspan=\"%1\">e mais %2</td></tr>")
                     .arg(headings.size())
                     .arg(Number(total - qint64(rows.size())));
    return table + QStringLiteral("</table>");
}

}  // namespace

QByteArray NightReport::Render(const QDateTime &writtenAt) const
{
    const QDate morning = night_.addDays(1);
    // The page calls itself complete once it is written at or after 06:00 of the next day,
    // compared by WallClockMs. A page written before that says it is still being remade.
    const bool over = WallClockMs(writtenAt.date(), writtenAt.time()) >= WallClockMs(morning, QTime(6, 0));
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                  "<title>Noite de %1 — saídas da catraca</title>\n<style>%2</style>\n</head>\n"
                                  "<body><main>\n<h1>Noite de %1</h1>\n")
                       .arg(DateText(night_), Style);
    page += QStringLiteral("<p class=\"cut\" id=\"corte\">A noite vai das 06:00 de %1 às 06:00 de %2.</p>\n")
                .arg(DateText(night_), DateText(morning));
    page += QStringLiteral("<p class=\"stamp\">Página refeita em %1 às %2. %3</p>\n")
                .arg(DateText(writtenAt.date()), TimeText(writtenAt.time()),
                     over ? QStringLiteral("A noite acabou: esta página está completa.")
                          : QStringLiteral("A noite ainda não acabou: o Emulador refaz esta página a cada minuto "
                                           "enquanto chegam linhas ao diário."));
    // Sections appear in this fixed order. RenderNotices yields an empty string when there is
    // nothing to tell, so the notices section is then absent.
    page += RenderSummary() + RenderHours() + RenderTotals() + RenderRepeatedScans() + RenderRefusedFiles()
        + RenderHandChanges() + RenderWithheld() + RenderNotices();
    page += QStringLiteral("</main></body>\n</html>\n");
    // Encoded as UTF-8 to match the page's meta charset.
    return page.toUtf8();
}

QString NightReport::RenderSummary() const
{
    // Without an exit the card shows a dash. Otherwise it shows the exit's time, with its date and
    // barcode below.
    const auto exitCard = [](const QString &id, const QString &label, const std::optional<JournalLine> &exit) {
        if (!exit)
            return Card(id, QString(), label, QStringLiteral("—"), QStringLiteral("nenhuma saída"));
        return Card(id, QString(), label, TimeText(exit->time),
                    DateText(exit->day) + QStringLiteral(" · comanda ") + Field(exit->barcode));
    };
    QString cards = QStringLiteral("<div class=\"cards\">");
    for (int series = 0; series < SeriesCount; ++series) {
        const auto &hours = perHour_[std::size_t(series)];
        // Each card's total is the sum of its hours. Add raises the per-hour count and the kind's
        // count together, so this equals the matching total in RenderTotals.
        cards += Card(QString(), Looks[series].cardClass, Looks[series].title,
                      Number(std::accumulate(hours.begin(), hours.end(), qint64(0))));
    }
    cards += exitCard(QStringLiteral("primeira-saida"), QStringLiteral("Primeira saída"), firstExit_);
    cards += exitCard(QStringLiteral("ultima-saida"), QStringLiteral("Última saída"), lastExit_);
    const auto &exits = perHour_[Exits];
    // max_element returns the first of equal maxima, so a tie goes to the earliest hour of the
    // night.
    const auto peak = std::max_element(exits.begin(), exits.end());
    if (*peak == 0)
        cards += Card(QStringLiteral("hora-de-pico"), QString(), QStringLiteral("Hora de pico"), QStringLiteral("—"),
                      QStringLiteral("nenhuma saída"));
    else
        cards += Card(QStringLiteral("hora-de-pico"), QString(), QStringLiteral("Hora de pico"),
                      HourSpanText(int(peak - exits.begin())), Counted(*peak, Looks[Exits].one, Looks[Exits].many));
    return cards + QStringLiteral("</div>\n");
}

QString NightReport::RenderHours() const
{
    QString body;
    for (int series = 0; series < SeriesCount; ++series) {
        const SeriesLook &look = Looks[series];
        const auto &hours = perHour_[std::size_t(series)];
        body += QStringLiteral("<h3><span class=\"swatch\" style=\"background:%1\"></span>%2<small>%3 no total"
                               "</small></h3>")
                    .arg(look.colour, look.title,
                         Counted(std::accumulate(hours.begin(), hours.end(), qint64(0)), look.one, look.many));
        body += HourChart(hours, look);
    }
    body += QStringLiteral("<details><summary>Os números de cada hora</summary><table id=\"por-hora\"><tr><th>Hora"
                           "</th>");
    for (const SeriesLook &look : Looks)
        body += QStringLiteral("<th class=\"n\">%1</th>").arg(look.title);
    body += QStringLiteral("</tr>");
    for (int index = 0; index < 24; ++index) {
        // Each row's id uses the hour without "h", as in "hora-06". The cells below follow
        // perHour_ in Series order, matching the headings taken from Looks.
        body += QStringLiteral("<tr id=\"hora-%1\"><th>%2</th>").arg(HourText(index).chopped(1), HourSpanText(index));
        for (const auto &hours : perHour_)
            body += QStringLiteral("<td class=\"n\">%1</td>").arg(Number(hours[std::size_t(index)]));
        body += QStringLiteral("</tr>");
    }
    body += QStringLiteral("</table></details>");
    return Section(QStringLiteral("horas"), QStringLiteral("Por hora da noite"), body);
}

QString NightReport::RenderTotals() const
{
    // The ids become "total-" ids on the page. Set-aside data and lines not journaled are left out
    // here and shown in the notices instead.
    const struct {
        const char *id;
        QString label;
        qint64 count;
    } rows[] = {
        {"liberadas", QStringLiteral("Saídas (liberadas)"), Count(Kind::Released)},
        {"bloqueadas", QStringLiteral("Bloqueadas"), Count(Kind::Blocked)},
        {"nao-cadastradas", QStringLiteral("Não cadastradas"), Count(Kind::NotRegistered)},
        {"outro-evento", QStringLiteral("Comandas com outro evento"), Count(Kind::OtherEvent)},
        {"comandos", QStringLiteral("Comandos aplicados"), Count(Kind::CommandApplied)},
        {"recusados", QStringLiteral("Arquivos de comando recusados"), Count(Kind::FileRefused)},
        {"retidas", QStringLiteral("Liberações retidas depois de uma queda"), Count(Kind::ReleaseWithheld)},
        {"a-mao", QStringLiteral("Alterações à mão"), Count(Kind::HandChange)},
    };
    QString body = QStringLiteral("<table>");
    for (const auto &row : rows)
        body += QStringLiteral("<tr><td>%1</td><td class=\"n\" id=\"total-%2\">%3</td></tr>")
                    .arg(row.label, QLatin1String(row.id), Number(row.count));
    return Section(QStringLiteral("totais"), QStringLiteral("Totais"), body + QStringLiteral("</table>"));
}

QString NightReport::RenderRepeatedScans() const
{
    std::vector<const TabScans *> repeated;
    for (const TabScans &tab : tabs_)
        if (tab.count > 1)
            repeated.push_back(&tab);
    const auto sinceSix = [](const TabScans *tab) {
        // Adding 18 hours modulo 24 makes 06:00 zero, so 23:00 sorts as 17 h and 05:00 as 23 h.
        // front() is safe because every followed tab holds at least one scan.
        return (tab->first.front().time.msecsSinceStartOfDay() + 18 * 3600000) % (24 * 3600000);
    };
    const auto shown = std::min(repeated.size(), std::size_t(ListLength));
    // Only the ListLength rows shown are sorted: most scans first, then by the first scan's place
    // in the night. The rest are cut off by resize.
    std::partial_sort(repeated.begin(), repeated.begin() + std::ptrdiff_t(shown), repeated.end(),
                      [&sinceSix](const TabScans *one, const TabScans *other) {
                          return one->count != other->count ? one->count > other->count
                                                            : sinceSix(one) < sinceSix(other);
                      });
    repeated.resize(shown);
    const std::function<QString(const TabScans *const &)> cells = [](const TabScans *const &tab) {
        QStringList scans;
        for (const Scan &scan : tab->first)
            scans.append(QStringLiteral("<span class=\"when\">%1 %2</span>")
                             .arg(TimeText(scan.time), ScanOutcomeText(scan.outcome)));
        QString when = scans.join(QStringLiteral(" · "));
        if (tab->count > qint64(tab->first.size()))
            when += QStringLiteral(" <span class=\"more\">e mais %1</span>")
                        .arg(Number(tab->count - qint64(tab->first.size())));
        return QStringLiteral("<td class=\"f\">%1</td><td>%2</td><td>%3</td>")
            .arg(Field(tab->barcode), Number(tab->count), when);
    };
    // Counts every repeated tab, not just the ones shown, so ListTable adds the "e mais" row for
    // the rest.
    const qint64 total = std::count_if(tabs_.begin(), tabs_.end(), [](const TabScans &tab) { return tab.count > 1; });
    QString body = ListTable<const TabScans *>({QStringLiteral("Comanda"), QStringLiteral("Vezes"),
                                                QStringLiteral("Quando")},
                                               repeated, total, cells,
                                               QStringLiteral("Nenhuma comanda passou mais de uma vez."));
    // tabsNotFollowed_ counts scans rather than tabs, so the note is worded in readings.
    if (tabsNotFollowed_ > 0)
        body += QStringLiteral("<p class=\"more\">Comandas diferentes demais para acompanhar todas: %1 não "
                               "entraram nesta conta.</p>")
                    .arg(Counted(tabsNotFollowed_, QStringLiteral("leitura"), QStringLiteral("leituras")));
    return Section(QStringLiteral("repetidas"), QStringLiteral("Comandas lidas mais de uma vez na catraca"), body);
}

QString NightReport::RenderRefusedFiles() const
{
    const std::function<QString(const JournalLine &)> cells = [](const JournalLine &row) {
        // The time cell joins date and time because the two day files put two dates into one
        // night.
        return QStringLiteral("<td class=\"when\">%1 %2</td><td class=\"f\">%3</td>")
            .arg(DateText(row.day), TimeText(row.time), Field(row.file));
    };
    return Section(QStringLiteral("recusados"), QStringLiteral("Arquivos de comando recusados"),
                   ListTable({QStringLiteral("Quando"), QStringLiteral("Arquivo")}, refusedFiles_.rows,
                             refusedFiles_.total, cells, QStringLiteral("Nenhum arquivo recusado.")));
}

QString NightReport::RenderHandChanges() const
{
    const std::function<QString(const JournalLine &)> cells = [](const JournalLine &row) {
        return QStringLiteral("<td class=\"when\">%1 %2</td><td>%3</td><td class=\"f\">%4</td><td class=\"f\">%5</td>")
            .arg(DateText(row.day), TimeText(row.time), HandChangeText(row.outcome),
                 Pair(row.previousBarcode, row.previousEvent), Pair(row.barcode, row.event));
    };
    return Section(QStringLiteral("a-mao"), QStringLiteral("Alterações à mão no cadastro"),
                   ListTable({QStringLiteral("Quando"), QStringLiteral("O quê"),
                              QStringLiteral("Antes (comanda · evento)"), QStringLiteral("Depois (comanda · evento)")},
                             handChanges_.rows, handChanges_.total, cells,
                             QStringLiteral("Nenhuma alteração à mão.")));
}

QString NightReport::RenderWithheld() const
{
    const std::function<QString(const JournalLine &)> cells = [](const JournalLine &row) {
        return QStringLiteral("<td class=\"when\">%1 %2</td><td class=\"f\">%3</td><td class=\"f\">%4</td>")
            .arg(DateText(row.day), TimeText(row.time), Field(row.barcode), Field(row.file));
    };
    return Section(QStringLiteral("retidas"), QStringLiteral("Liberações retidas depois de uma queda"),
                   ListTable({QStringLiteral("Quando"), QStringLiteral("Comanda"), QStringLiteral("Arquivo")},
                             withheld_.rows, withheld_.total, cells,
                             QStringLiteral("Nenhuma liberação retida.")));
}

// What the owner should know about the journal itself.
QString NightReport::RenderNotices() const
{
    QStringList notices;
    if (linesNotJournaled_ == 1)
        notices.append(QStringLiteral("1 linha não pôde ser gravada no diário quando aconteceu; só a conta dela "
                                      "ficou."));
    else if (linesNotJournaled_ > 1)
        notices.append(QStringLiteral("%1 linhas não puderam ser gravadas no diário quando aconteceram; só a conta "
                                      "delas ficou.")
                           .arg(Number(linesNotJournaled_)));
    // Each kept set-aside line becomes its own notice, and the lines beyond ListLength are summed
    // into one more.
    for (const JournalLine &row : setAside_.rows)
        notices.append(QStringLiteral("Em %1 às %2 o data.cds foi trocado por outro arquivo com o Emulador aberto; "
                                      "o outro foi guardado como %3.")
                           .arg(DateText(row.day), TimeText(row.time), Field(row.file)));
    if (setAside_.total > qint64(setAside_.rows.size()))
        notices.append(QStringLiteral("e mais %1 vezes o data.cds foi trocado.")
                           .arg(Number(setAside_.total - qint64(setAside_.rows.size()))));
    if (unreadableLines_ == 1)
        notices.append(QStringLiteral("1 linha do diário não pôde ser lida e ficou de fora."));
    else if (unreadableLines_ > 1)
        notices.append(QStringLiteral("%1 linhas do diário não puderam ser lidas e ficaram de fora.")
                           .arg(Number(unreadableLines_)));
    for (const QString &file : unreadableFiles_)
        notices.append(QStringLiteral("O arquivo do diário %1 e ficou de fora.").arg(Escaped(file)));
    // With nothing to report, no section is emitted, not even an empty one.
    if (notices.isEmpty())
        return QString();
    return Section(QStringLiteral("avisos"), QStringLiteral("Avisos"),
                   QStringLiteral("<p>") + notices.join(QStringLiteral("</p><p>")) + QStringLiteral("</p>"),
                   QStringLiteral("notices"));
}

}  // namespace Catraca
