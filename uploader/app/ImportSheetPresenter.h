#pragma once

#include <QStringList>

// Opens the import sheet over the main window. The window is already busy
// when it is called; the sheet makes it not busy again when it closes.
class ImportSheetPresenter {
public:
    virtual ~ImportSheetPresenter() = default;

    // `filePaths` as the user gave them (a dropped folder's entries), not yet
    // filtered: the import applies the catalogue's admission test itself.
    virtual void openImportSheet(const QStringList& filePaths) = 0;
};
