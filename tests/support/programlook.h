#pragma once

#include <QString>
#include <QtGlobal>

// The program's style sheet on the application while this lives, as the
// user sees the program; taken off again when it goes.
class ProgramLook
{
public:
    ProgramLook();
    ~ProgramLook();

    // The sheet as the program ships it.
    static QString styleSheet();

private:
    Q_DISABLE_COPY_MOVE(ProgramLook)
};
