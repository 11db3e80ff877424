// Entry point of the tester. The main window is not built yet: for now the
// program only starts its foundation services and says so.
#include <cstdio>

int main(int /*argc*/, char** /*argv*/)
{
    std::puts("Quarvel: the main window is not built yet.");
    return 0;
}
