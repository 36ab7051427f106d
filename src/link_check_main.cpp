// The entry of the per-layer link checks: each check links one layer's every
// object against the layers below it, and this empty program.
int main() { return 0; }
