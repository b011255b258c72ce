#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs a program to its end as a child process, as a shell runs it, and
// measures it: the peak of its resident memory (Linux: as the kernel accounts
// for it when the child ends; Windows: its peak working set, asked for while
// it runs and once it has ended) and the time from start to end. The test's event loop
// goes on meanwhile, so that a fixture server in the test answers the child.
// A child still running at the deadline is killed.
//
// Qt's QProcess reaps its children itself and keeps their resource use to
// itself, hence a child of our own; on Linux the program runs under peakrss
// (tests/support/peakrss.cpp), which measures it as /usr/bin/time does.
namespace MeasuredProcess {

struct Outcome
{
    bool started = false;
    bool finished = false; // false: killed at the deadline
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 peakKiB = 0; // 0 where the system does not say
    qint64 elapsedMs = 0;
};

Outcome run(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &environment, int deadlineMs);

} // namespace MeasuredProcess
