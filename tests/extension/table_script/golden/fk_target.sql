CREATE TABLE gold."Fk's Target" (
    id integer NOT NULL
);
ALTER TABLE ONLY gold."Fk's Target" ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold."Fk's Target"
    ADD CONSTRAINT "Fk's Target_pkey" PRIMARY KEY (id);
