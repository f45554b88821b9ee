#pragma once

#include <QStringList>
#include <QTableView>

// The catalogue table: takes files dragged from the desktop's file manager
// (text/uri-list) and hands their local paths on; every drop is accepted.
class CatalogueTableView : public QTableView {
    Q_OBJECT

public:
    explicit CatalogueTableView(QWidget* parent = nullptr);

    // The local files a drop carries, in order; other addresses are left out.
    static QStringList localPaths(const QMimeData* data);

signals:
    void filesDropped(const QStringList& paths);
    // A double click on a row (not on the headers).
    void rowDoubleClicked();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
