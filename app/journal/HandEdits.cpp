/*
 * Journals changes to the release cache and labels each by who made it. OperatorActed marks a
 * pending edit or insert as the operator's. During sets the window's action while its work runs
 * and restores the previous action afterwards. RowChanged uses both to choose a Salvar, Excluir or
 * hand entry, or none, and Write sends the barcode and event from before and after the change.
 */
#include "app/journal/HandEdits.h"

#include "cache/table/Field.h"

#include <utility>

namespace Catraca {

namespace {

QString TextIn(const std::vector<Cell> &row, const TField &field)
{
    const int column = field.ColumnIndex();
    // A field whose column is negative or past the row's end reads as empty text.
    return column >= 0 && std::size_t(column) < row.size() ? field.TextOf(row[std::size_t(column)]) : QString();
}

}  // namespace

HandEdits::HandEdits(GateJournal &journal, const TField &barcode, const TField &event)
    : journal_(journal), barcode_(barcode), event_(event)
{
}

void HandEdits::OperatorActed(const TClientDataSet &table)
{
    if (table.State() == dsEdit || table.State() == dsInsert)
        operatorsChange_ = true;
}

void HandEdits::During(Action action, const std::function<void()> &work)
{
    struct Restore {
        Action &action;
        Action before;
        ~Restore() { action = before; }
    } restore{action_, std::exchange(action_, action)};
    work();
}

// Every change ends the pending one, whoever began it.
void HandEdits::RowChanged(const TRowChange &change)
{
    using Outcome = GateJournal::Outcome;
    // The flag is cleared even for an abandoned change, so it never carries over to the next one.
    const bool operators = std::exchange(operatorsChange_, false);
    switch (change.kind) {
    case TRowChange::Inserted:
    case TRowChange::Edited:
        // Salvar wins over the operator flag, so a row posted by Salvar is never journaled as a
        // hand change.
        if (action_ == Action::Salvar)
            Write(Outcome::Salvar, change);
        else if (operators)
            Write(change.kind == TRowChange::Inserted ? Outcome::HandInsert : Outcome::HandEdit, change);
        break;
    case TRowChange::Deleted:
        if (action_ == Action::Excluir)
            Write(Outcome::Excluir, change);
        else if (action_ == Action::None)
            Write(Outcome::HandDelete, change);
        break;
    case TRowChange::Abandoned:
        break;
    }
}

void HandEdits::Write(GateJournal::Outcome outcome, const TRowChange &change)
{
    journal_.CacheChange(outcome, TextIn(change.after, barcode_), TextIn(change.after, event_),
                         TextIn(change.before, barcode_), TextIn(change.before, event_));
}

}  // namespace Catraca
