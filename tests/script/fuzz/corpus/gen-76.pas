type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Variant = 'v';
  G1: TArr;
  G2: Int64;
  G3: Double;
  G4: TDyn;
  G5: Boolean;
  G6: string;
  G7: Integer;
begin
  try
    G5 := (not True);
    try
      try
        Print(6.50);
      finally
        case Length(G6) of
          (-2):
            G6 := G6 + G6;
          0, 1..4:
            Print((Length(G6) - (G7 div G7)));
          5:
            Print(G2);
          11, 12:
            G4[1] := G6;
        else
          G6 := G6 + #0 + 'a'#0'b' + #8364;
          G0 := (((G0 + G0) + (G0 + G0)) + IntToStr((G7 mod Int64(3))));
        end;
        if G5 then
          Print(G0);
      end;
      G7 := 2147483646;
      G2 := ((Pos('', G6) + G7) shr (255 - 255));
    except
      on E8: ERangeError do
        Print(((E8.ClassName + ': ') + E8.Message));
      on E9: EInvalidOp do
        Print(((E9.ClassName + ': ') + E9.Message));
      else
        begin
          case '' of
            'ee':
              Print(#255);
            'ii':
              G4[((0 and 3) + 0)] := (Chr(65536) + Chr(G7));
            'pp':
              G5 := ((((-2) and 5) xor (10 - G7)) <= 4);
          else
            Print(24);
            Print(Round((2147483646 + G3)));
          end;
        end;
    end;
    Print(((G3 + Int64(3)) * G2));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
