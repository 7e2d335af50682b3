// The baseline of the start-up benchmark: a bare SFML program that opens the bench's window (its
// size, title and context settings as the engine asks for them) and draws the bench's picture 60
// times a second; Enter shows the second picture. Run it in the bench's game folder.
#include <SFML/Graphics.hpp>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "Bench -Orvane ";
    sf::ContextSettings settings;
    settings.depthBits = 32;
    settings.stencilBits = 8;
    settings.majorVersion = 2;
    settings.minorVersion = 1;
    sf::RenderWindow window(sf::VideoMode(640, 480), title, sf::Style::Titlebar | sf::Style::Close, settings);
    window.setFramerateLimit(60);
    sf::Texture texture;
    if (!texture.loadFromFile("Images/room.png")) return 1;
    sf::Sprite sprite(texture);
    while (window.isOpen()) {
        sf::Event event;
        while (window.pollEvent(event)) {
            if (event.type == sf::Event::Closed) window.close();
            if (event.type == sf::Event::KeyPressed && event.key.code == sf::Keyboard::Enter)
                if (!texture.loadFromFile("Images/room2.png")) return 1;
        }
        window.clear();
        window.draw(sprite);
        window.display();
    }
    return 0;
}
