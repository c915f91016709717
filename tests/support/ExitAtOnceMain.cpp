// A program that ends at once without showing anything: published as an
// update, it is a new launcher that never reports that it started. It says
// it is 1.0.1, the version it is published as.
#include "platform/program/ProgramVersionRecord.h"

VYO_PROGRAM_VERSION_RECORD("1.0.1.0")

int main()
{
    return 3;
}
