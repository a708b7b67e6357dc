#include "app/startup.h"

int main(int argc, char** argv) {
    int result = RunGame(MakeCommandWords(argc, argv));
    return ShutdownGame(result);
}
