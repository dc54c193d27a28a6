#pragma once

#include <QString>
#include <QtGlobal>

// A measuring instrument. Declared for completeness; no instrument class is built.
class IMeter {
public:
    virtual ~IMeter() = default;

    virtual QString Key() const = 0;
    virtual bool Enabled() const = 0;
    virtual qint32 DataCount() const = 0;
    virtual double HoleValue() const = 0;
    virtual bool Prepare() = 0;
    virtual bool Terminate() = 0;
    virtual QString GetData() = 0;
};
