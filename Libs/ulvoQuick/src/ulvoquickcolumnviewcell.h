#pragma once
// The root type of a column's cell delegate: one per row and column. It
// follows its column's position, width and visibility, shows the row's value
// for the column's role as cellData and writes cellData back to the model.

#include <QPointer>
#include <QVariant>
#include <QtQuick/private/qquickrectangle_p.h>

class ulvoQuickColumnViewColumn;
class ulvoQuickColumnViewRow;

class ulvoQuickColumnViewCell : public QQuickRectangle
{
    Q_OBJECT
    Q_PROPERTY(QVariant cellData READ cellData WRITE setCellData NOTIFY cellDataChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY movingChanged)
    Q_PROPERTY(bool editable READ editable NOTIFY editableChanged)

public:
    explicit ulvoQuickColumnViewCell(QQuickItem* parent = nullptr);

    QVariant cellData() const { return m_cellData; }
    // Written from QML: stored, then handed to the model.
    void setCellData(const QVariant& value);
    bool moving() const { return m_moving; }
    bool editable() const;

    virtual void setRow(ulvoQuickColumnViewRow* row);
    ulvoQuickColumnViewRow* row() const { return m_row; }
    void setColumn(ulvoQuickColumnViewColumn* column);
    ulvoQuickColumnViewColumn* column() const { return m_column; }
    QString role() const;

    // Item visibility, then the value is read again (hidden cells hold none).
    void setVisible(bool visible);
    void updateData();

public slots:
    void updateXPosition(qreal x);
    void updateDragPosition(qreal x);
    void updateWidth(qreal width);
    void updateVisible(bool visible);
    void updateMoving();

signals:
    void cellDataChanged();
    void movingChanged();
    void editableChanged();

private:
    bool shownByColumn() const;

    QVariant m_cellData;
    bool m_moving = false;
    ulvoQuickColumnViewRow* m_row = nullptr;
    QPointer<ulvoQuickColumnViewColumn> m_column;
};
