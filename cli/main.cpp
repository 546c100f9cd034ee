#include <iostream>

int main() {
    std::cout << "corvdesk-cli 0.9.358 (4a35bf83)\n";
    return 0;
}
