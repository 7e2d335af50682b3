// Movies: a video file from Movies/ (loose, or from the movie archive through a stream held in
// memory) played in a rectangle of the window, optionally repeating, releasing a script that waits
// for it to end. Its colour is its volume: alpha 0 to 255 is volume 0 to 100.
#pragma once

#include <memory>
#include <string>

#include <SFML/System/Vector2.hpp>

#include "Entity.h"
#include "ResourcePool.h"

namespace sfe {
class Movie;
}

namespace orv {

class NStream;

class NMovie : public NEntity {
public:
    NMovie();
    NMovie(std::wstring name, int layer);
    ~NMovie() override;

    // Loads Movies/ + name (the loose file unless the latch says streams, else the preloaded or a
    // new archive stream), fits it into (x, y, width, height) without keeping its proportions (a
    // width or height of 0 or less is the movie's own) and starts it. False (logged) when it does
    // not load.
    bool loadMovieFromFile(const std::wstring& name, int x, int y, int width, int height, bool repeat);

    // The rectangle's size while a movie exists, else (0, 0).
    sf::Vector2f getSize() const;
    sfe::Movie* getMovie() const { return m_movie.get(); }
    const std::wstring& getFileName() const { return m_fileName; }
    bool getRepeat() const { return m_repeat; }
    // The first pass of the movie has not ended yet (a script waiting for movies waits for it).
    bool inFirstPass() const { return m_inFirstPass; }
    // The movie has stopped for good: at its end without repeat, after a decoding error, or
    // stopped by alpha 0 or restored as ended (what a saved game records as ended).
    bool isEnded() const;

    // A restored movie that had ended: stopped on its last picture, silent, out of its first pass,
    // and it does not start again (a repeating one neither). False (logged) when the picture
    // could not be shown.
    bool showEnded();

    // Colour as volume: alpha 0 stops a movie that is not stopped (for good: it does not repeat);
    // a positive alpha sets the volume to alpha x 100 / 255. Read back as volume / 100 x 255.
    void setVolumeFromAlpha(float alpha);
    float getVolumeAsAlpha() const;
    sf::Color getColor() override;
    void setColor(const sf::Color& c) override;

    // Advances the movie, releases a script waiting for movies once none is in its first pass,
    // and starts a repeating movie again; then the base update (tweens).
    void Update() override;
    // The movie with default render states: no camera, shader effect or blend mode.
    void Draw(int line) override;

    // A playing movie changes every frame; a stopped one only through its tweens.
    EngineTime nextDueTime() override;

    sf::Transformable* getTransformable() override;
    sf::Transformable* pushTransformableState(int line) override;
    // Centres the origin on the movie's native size.
    bool centerOrigins() override;
    // Burial: the player goes (its decoding and sound threads are joined) and the stream with it.
    void stopPlayback() override;

    // The loader's latch for every movie of the run (a shutdown forgets it).
    static LoadMethod loadMethod();
    static void setLoadMethod(LoadMethod method);
    // Movies (alive anywhere) whose first pass has not ended.
    static int moviesInFirstPass();

private:
    void endFirstPass();
    // A script waiting for movies goes on when no movie is in its first pass.
    static void releaseMovieWait();

    sf::Vector2f m_size{0, 0};
    bool m_repeat = false;
    std::shared_ptr<NStream> m_stream;  // before m_movie: released after it
    std::wstring m_fileName;
    std::shared_ptr<sfe::Movie> m_movie;
    bool m_inFirstPass = false;
    bool m_stoppedForGood = false;  // by alpha 0, or restored as ended: it does not repeat
};

}  // namespace orv
