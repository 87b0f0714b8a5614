#pragma once

#include "app/journal/GateJournal.h"
#include "cache/table/ClientDataSet.h"

#include <functional>

namespace Catraca {

class TField;

// Tells the journal who changed the release cache by hand. A change is the
// operator's when it began on the cache page (a data edit typed into, the
// navigator's insert or edit), even when a later search of the collector or
// of the gate posts it. The collector begins its own changes and posts them
// at once, never through the page, so they are not the operator's. A row
// deleted outside the window's own handlers was deleted in the grid.
class HandEdits {
public:
    // What the window's own handlers do to the table.
    enum class Action { None, Release, Salvar, Excluir };

    HandEdits(GateJournal &journal, const TField &barcode, const TField &event);

    // Told after the operator acted on the cache page: the table's pending
    // change, if there is one, is theirs.
    void OperatorActed(const TClientDataSet &table);
    // Runs the window's own work on the table as that action.
    void During(Action action, const std::function<void()> &work);
    // The table's row change listener.
    void RowChanged(const TRowChange &change);

private:
    void Write(GateJournal::Outcome outcome, const TRowChange &change);

    GateJournal &journal_;
    const TField &barcode_;
    const TField &event_;
    Action action_ = Action::None;
    bool operatorsChange_ = false;
};

}  // namespace Catraca
