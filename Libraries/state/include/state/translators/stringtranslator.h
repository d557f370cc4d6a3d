#pragma once
// State type 8: a text, a flag that makes every set send the state again
// even when the text did not change, and a flag that lets the user edit it.
// Not for real-time threads: its setters convert texts (they allocate).
//
// Layout: text (UTF-8, n bytes, no terminator) | alwaysSend (uint8) | editable (uint8)

#include "state/translator.h"

#include <QString>

#include <string>
#include <string_view>

class StateMap;

class StringTranslator : public Translator
{
    Q_OBJECT
    Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
    Q_PROPERTY(bool editable READ editable WRITE setEditable NOTIFY editableChanged)
    Q_PROPERTY(QString translatedString READ getTranslatedString NOTIFY stringChanged)
    Q_PROPERTY(bool isExistingPath READ pathExists)
    Q_PROPERTY(bool isExistingFile READ fileExists)
public:
    static constexpr int kStateType = 8;

    explicit StringTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    StringTranslator();

    static State createInitialState();
    static State createInitialState(const char* text, unsigned long length, bool alwaysSend);
    static State createInitialState(const std::string& text, bool alwaysSend);
    static State createInitialState(const char* text, bool alwaysSend);
    static QString stringFromState(const State& state);
    static QString stringFromProperty(StateMap* map, const QString& path);

    QString string() override;
    // string() == text, without building the string for a plain ASCII text.
    bool holdsString(const QString& text);
    // Whether the text state reads as the UTF-8 bytes `text` do (bytes that
    // are not valid UTF-8, and a leading byte order mark, read as string()
    // reads them), without decoding plain ASCII. Not a text state: `text` is
    // empty.
    static bool holdsUtf8(const State& state, std::string_view text);
    // Whether the bytes hold any beyond ASCII: only then can unequal bytes
    // read as the same text.
    static bool hasNonAscii(std::string_view bytes);
    virtual QString getType();
    virtual QString getText();
    QString getTranslatedString();

    void setString(const QString& text);
    void setString(const std::string& text);
    void setString(const char* text);
    bool editable();
    void setEditable(bool editable);

    int toInt();
    float toFloat();
    bool toBool();
    bool pathExists();
    bool fileExists();

    void onStateChanged() override;

signals:
    void stringChanged();
    void editableChanged();

public slots:
    void toJson(QJsonObject& json, State state) override;
    void fromJson(QJsonObject json) override;

private:
    // The text of `state`, up to its first zero byte; empty for a short state.
    static QString textOf(const State& state);
};
