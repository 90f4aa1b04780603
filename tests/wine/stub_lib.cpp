// wine_stub_lib.dll: the one import of wine_version_stub.exe (see version_stub.cpp).
extern "C" __declspec(dllexport) int tvx_stub_lib_answer() { return 5; }
