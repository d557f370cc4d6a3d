#pragma once
// State type 27: a URL (local file, folder or remote location) stored as its
// text, with the same two flags as a text property.
//
// Layout: URL text (UTF-8, n bytes, no terminator) | alwaysSend (uint8) | editable (uint8)

#include "state/translator.h"

#include <QUrl>

class UrlTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ string NOTIFY urlChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)
    Q_PROPERTY(bool isLocalFile READ isLocalFile)
public:
    static constexpr int kStateType = 27;

    explicit UrlTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    UrlTranslator();

    static State stateFromUrl(const QUrl& url, bool alwaysSend, bool editable);
    static State createInitialState(const QUrl& url, bool alwaysSend);
    // The URL of a type-27 state; an empty URL for anything else.
    static QUrl urlFromState(const State& state);

    QString string() override;
    virtual QString getType();
    virtual QString getText();

    QUrl url();
    bool isLocalFile();
    void setUrl(const QUrl& url);
    bool editable();
    void setEditable(bool editable);

    void onStateChanged() override;

signals:
    void urlChanged();
    void editableChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;
};
