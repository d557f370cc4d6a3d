#pragma once
// The bytes of an XML file as the XML reader is to see them: every attribute
// value and every run of text, comment, CDATA or processing instruction cut
// short past a bound, so that the reader never holds what lies beyond it.
// A cut value is ended with filler that makes it longer than the value bound,
// so it is left out as any long value is; cut text and the rest are dropped
// (the stream keeps no text). Cuts fall between characters and outside
// references; a "<" inside a dropped value still reaches the reader, which
// refuses it. The document type passes whole.

#include <QByteArray>
#include <QIODevice>

namespace foreign
{

class BoundedXmlDevice : public QIODevice
{
public:
    // `source` is read from where it stands; `keptBytes` of each value or
    // text run pass, and a cut value gets `fillerBytes` of filler.
    BoundedXmlDevice(QIODevice& source, int keptBytes, int fillerBytes);

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    enum class State {
        Text,
        TagOpen, // after "<"
        Tag, // inside a start or end tag
        Value, // inside a quoted attribute value
        DroppedValue, // past a value's bound
        Bang, // after "<!"
        Comment,
        CData,
        Instruction,
        DocType,
    };

    void take(char byte);
    // Whether `byte` may end the kept part of a run (not inside a reference
    // or a character's bytes).
    bool cutsCleanly(char byte) const;
    // Counts a byte of a bounded run; false once it is to be dropped.
    bool keep(char byte);

    QIODevice& m_source;
    const int m_keptBytes;
    const int m_fillerBytes;
    QByteArray m_out;
    int m_outAt = 0;
    State m_state = State::Text;
    char m_quote = 0;
    int m_run = 0; // bytes of the current run passed on
    bool m_dropping = false;
    bool m_inReference = false;
    QByteArray m_bang; // the bytes after "<!" while its kind is not known
    QByteArray m_tail; // the last bytes of a run, to find its end
    int m_docTypeDepth = 0;
    char m_docTypeQuote = 0;
};

} // namespace foreign
