-- What the fixture relations need and their scripts do not create: run in the
-- source database and in the empty database that the scripts are replayed in.
CREATE SCHEMA gold;
CREATE SCHEMA "Mixed Case";
CREATE COLLATION gold."Case Coll" FROM "C";
CREATE TYPE gold.person AS (name text, age integer);
CREATE FUNCTION gold.touch() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;
CREATE FUNCTION gold.stmt() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NULL; END $$;
CREATE FOREIGN DATA WRAPPER gold_fdw;
CREATE SERVER "Gold Server" FOREIGN DATA WRAPPER gold_fdw;
