// A program that holds one platform library whole and nothing it does not declare, so that linking it
// shows every call into another layer.
int main() {
    return 0;
}
