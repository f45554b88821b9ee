#include "ui/CatalogueTableView.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

CatalogueTableView::CatalogueTableView(QWidget* parent)
    : QTableView(parent)
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
}

QStringList CatalogueTableView::localPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    }
    return paths;
}

void CatalogueTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // The base class would ask the model whether it takes the data; a drag with addresses is
    // accepted without that question.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragEnterEvent(event);
}

void CatalogueTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QTableView::dragMoveEvent(event);
}

void CatalogueTableView::dropEvent(QDropEvent* event)
{
    const QStringList paths = localPaths(event->mimeData());
    // The base is not called here, so the drop does not reach the model. A drop without local
    // files is accepted too, but emits nothing.
    event->acceptProposedAction();
    if (!paths.isEmpty())
        emit filesDropped(paths);
}

void CatalogueTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base goes first, so the view has handled the click before listeners run.
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit rowDoubleClicked();
}
