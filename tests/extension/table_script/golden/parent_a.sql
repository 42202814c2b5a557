CREATE TABLE gold.parent_a (
    id integer NOT NULL,
    note text,
    flag boolean,
    CONSTRAINT id_positive CHECK ((id > 0))
);
ALTER TABLE ONLY gold.parent_a ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.parent_a ALTER COLUMN note SET (pg_attver=N);
ALTER TABLE ONLY gold.parent_a ALTER COLUMN flag SET (pg_attver=N);
ALTER TABLE ONLY gold.parent_a ALTER COLUMN note SET DEFAULT 'a'::text;
ALTER TABLE ONLY gold.parent_a ALTER COLUMN flag SET DEFAULT true;
